// split_write INPUT OUTPUT: takes the whole input into memory the way the clipboard reader
// hands text over (IncomingText: room for the announced size, filled piece by piece), splits
// it with TLightStrings::SetText and writes it with the capture's own WriteLines.
#include <cstdio>
#include <memory>
#include <string>

#include "linelist/LightStr.h"
#include "linelist/LineWriter.h"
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
    platform::TextFile file(argv[2]);
    file.Rewrite();
    WriteLines(file, lines);
    file.Close();
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "split_write: %s\n", e.what());
    return 1;
  }
  return 0;
}
