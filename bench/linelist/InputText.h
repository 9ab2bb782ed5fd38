#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace benchinput {

// Deterministic text for the line-list benchmarks: lines of about `averageLine` bytes, ended
// by LF or CR LF at random, every few lines a piece of Japanese in UTF-8. The same size and
// line length always give the same bytes, on every machine.
inline std::string MakeText(std::size_t size, std::size_t averageLine) {
  static const char* const kJapanese[] = {"日本語", "クリップボード", "テキスト",
                                          "改行",   "ファイル作成",   "確認"};
  std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ (size * 31 + averageLine);
  auto next = [&state] {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  std::string text;
  text.reserve(size + 2 * averageLine + 64);
  while (text.size() < size) {
    std::uint64_t r = next();
    std::size_t length = averageLine / 2 + r % (averageLine + 1);
    std::size_t lineStart = text.size();
    if ((r >> 20) % 8 == 0) text += kJapanese[(r >> 24) % 6];
    while (text.size() - lineStart < length) {
      text += static_cast<char>('a' + (next() % 26));
      if (next() % 7 == 0) text += ' ';
    }
    text += (r >> 32) % 2 == 0 ? "\n" : "\r\n";
  }
  text.resize(size);
  return text;
}

}  // namespace benchinput
