// split_write INPUT OUTPUT: takes the whole input into memory the way the clipboard reader
// hands text over (ClipboardText: room for the announced size, filled piece by piece),
// splits it with TLightStrings::SetText and writes every line followed by CR LF through
// TextFile, the way a capture writes its file.
#include <cstdio>
#include <memory>
#include <string>

#include "linelist/LightStr.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/IncomingText.h"
#include "platform/core/runtime/Streams.h"
#include "platform/core/runtime/TextFile.h"

namespace {

// The reader is given the size ahead (an incremental transfer announces it) and then takes
// slices of 256 KiB, as it reads a transfer's pieces, out of a reply buffer used again for
// each slice.
std::string ReadWhole(const std::string& path) {
  constexpr std::size_t kSlice = std::size_t{256} << 10;
  platform::TFileStream in(path, platform::TFileStream::TMode::fmOpenRead);
  platform::IncomingText text;
  text.Expect(static_cast<std::size_t>(in.Size()));
  const auto reply = std::make_unique_for_overwrite<char[]>(kSlice);
  while (std::size_t got = in.Read(reply.get(), kSlice)) text.Append({reply.get(), got});
  return text.Take();
}

// As the capture writes its file: the lines joined in batches of 256 KiB.
void WriteLines(const std::string& path, const TLightStrings& lines) {
  constexpr std::size_t kBatch = std::size_t{256} << 10;
  platform::TextFile file(path);
  file.Rewrite();
  const auto batch = std::make_unique_for_overwrite<char[]>(kBatch);
  for (int i = 0; i < lines.Count();) {
    std::size_t used = 0;
    const int joined = lines.JoinLines(i, batch.get(), kBatch, used);
    if (joined == 0) {
      file.Write(lines.View(i++));
      file.WriteCrLf();
      continue;
    }
    file.Write({batch.get(), used});
    i += joined;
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
