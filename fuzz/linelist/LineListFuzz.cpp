// The line list against its rules on arbitrary bytes: splitting, joining, the comma form, the
// stream round trip, lookups, and every operation handed a view of the list's own lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linelist/LightStr.h"
#include "platform/core/runtime/Streams.h"

namespace {

using Lines = std::vector<std::string>;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "rule broken: %s\n", what);
  std::abort();
}

Lines LinesOf(const TLightStrings& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

// A line ends at CR LF, CR or LF; the text ends at its end or at its first NUL. Only an empty
// text has no line.
Lines SplitRule(const std::string& text) {
  Lines lines;
  if (text.empty()) return lines;
  const std::string data = text.substr(0, text.find('\0'));
  if (data.empty()) return {""};
  std::string line;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' || data[i] == '\n') {
      lines.push_back(line);
      line.clear();
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line += data[i];
    }
  }
  // The last line counts unless a line end finished the text.
  if (data.back() != '\r' && data.back() != '\n') lines.push_back(line);
  return lines;
}

// Items are separated by ","; CR, NUL and a stray '"' also end an unquoted item. A quoted item
// runs from its '"' to the next '"', CR or NUL, and the byte after its end is skipped.
Lines CommaRule(const std::string& text) {
  Lines items;
  std::size_t p = 0;
  while (p < text.size()) {
    const bool quoted = text[p] == '"';
    if (quoted) ++p;
    std::string item;
    for (; p < text.size(); ++p) {
      const char c = text[p];
      if (c == '\r' || c == '\0' || c == '"' || (c == ',' && !quoted)) break;
      item += c;
    }
    items.push_back(item);
    p += quoted ? 2 : 1;
  }
  return items;
}

bool HasQuote(const Lines& lines) {
  for (const std::string& line : lines) {
    if (line.find('"') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  TLightStrings list;
  list.SetText(text);
  const Lines lines = LinesOf(list);
  Require(lines == SplitRule(text), "SetText splits by the line rule");

  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  Require(list.GetText() == joined, "GetText ends every line with CR LF");
  TLightStrings again;
  again.SetText(list.GetText());
  Require(LinesOf(again) == lines, "SetText(GetText()) keeps the lines");

  platform::TMemoryStream stream;
  list.SaveToStream(stream);
  stream.Seek(0, platform::TSeekOrigin::soBeginning);
  TLightStrings loaded;
  loaded.LoadFromStream(stream);
  Require(LinesOf(loaded) == lines, "a stream round trip keeps the lines");

  for (int i = 0; i < list.Count(); ++i) {
    const int found = list.IndexOf(list.View(i));
    Require(found >= 0 && found <= i && list.Get(found) == list.Get(i),
            "IndexOf finds the first equal line");
  }

  TLightStrings comma;
  comma.SetCommaText(text);
  Require(LinesOf(comma) == CommaRule(text), "SetCommaText splits by the comma rule");
  if (!HasQuote(lines)) {
    // Lines without quotes come back, but for a last empty line, which leaves no trace.
    Lines expected = lines;
    if (!expected.empty() && expected.back().empty()) expected.pop_back();
    comma.SetCommaText(list.GetCommaText());
    Require(LinesOf(comma) == expected, "SetCommaText(GetCommaText()) keeps the lines");
  }

  if (list.Count() > 0) {
    // Views of the list's own lines, which the operations may free or move.
    const std::string last = list.Get(list.Count() - 1);
    list.Add(list.View(list.Count() - 1));
    Require(list.Get(list.Count() - 1) == last, "Add of an own line copies it");
    const std::string first = list.Get(0);
    list.SetCommaText(list.View(0));
    Require(LinesOf(list) == CommaRule(first), "SetCommaText of an own line");
  }
  return 0;
}
