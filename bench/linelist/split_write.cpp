// split_write INPUT OUTPUT: takes the whole input into memory in one piece, as the clipboard
// hands text over, splits it with TLightStrings::SetText and writes every line followed by
// CR LF through TextFile, the way a capture writes its file.
#include <cstdio>
#include <string>

#include "linelist/LightStr.h"
#include "platform/core/runtime/BulkBuffer.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/Streams.h"
#include "platform/core/runtime/TextFile.h"

namespace {

std::string ReadWhole(const std::string& path) {
  platform::TFileStream in(path, platform::TFileStream::TMode::fmOpenRead);
  auto size = static_cast<std::size_t>(in.Size());
  std::string text;
  text.reserve(platform::LargePageCapacity(size));
  platform::PrepareForWriting(text.data(), size);
  text.resize(size);
  text.resize(in.Read(text.data(), size));
  return text;
}

void WriteLines(const std::string& path, const TLightStrings& lines) {
  platform::TextFile file(path);
  file.Rewrite();
  for (int i = 0, n = lines.Count(); i < n; ++i) {
    file.Write(lines.View(i));
    file.WriteCrLf();
  }
  file.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: split_write INPUT OUTPUT\n");
    return 2;
  }
  try {
    std::string text = ReadWhole(argv[1]);
    TLightStrings lines;
    lines.Clear();
    lines.SetText(std::move(text));
    WriteLines(argv[2], lines);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "split_write: %s\n", e.what());
    return 1;
  }
  return 0;
}
