/*
 * Copies a list's lines to an open file through one reused 256 KiB buffer.
 */
#include "linelist/LineWriter.h"

#include <cstddef>
#include <memory>

void WriteLines(platform::TextFile& file, const TLightStrings& lines) {
  constexpr std::size_t kBatch = std::size_t{256} << 10;
  if (lines.Count() == 0) return;
  const auto batch = std::make_unique_for_overwrite<char[]>(kBatch);
  for (int i = 0; i < lines.Count();) {
    std::size_t used = 0;
    const int joined = lines.JoinLines(i, batch.get(), kBatch, used);
    // Line i needs its size plus 2 bytes, so from 262,143 bytes up it never fits, and without this
    // branch i would stop advancing.
    if (joined == 0) {
      file.Write(lines.View(i++));
      file.WriteCrLf();
      continue;
    }
    file.Write({batch.get(), used});
    i += joined;
  }
}
