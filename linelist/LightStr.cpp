#include "linelist/LightStr.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/core/runtime/BulkBuffer.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/Streams.h"
#include "platform/core/runtime/TextFile.h"

namespace {

constexpr int kTextBytesPerLine = 28;
constexpr int kAddGrowth = 32;
constexpr std::size_t kCommaTextStart = 4096;

// The pre-size for a text or file of `bytes` bytes; only an estimate, so it stays in range.
int EstimatedLines(std::uint64_t bytes) {
  return static_cast<int>(
      std::min<std::uint64_t>(bytes / kTextBytesPerLine, TLightStrings::kMaxListSize));
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of each byte of `word` that is a NUL, LF or CR, exactly: no carry crosses from
// one byte into the next, so the flags hold in either byte order.
std::uint64_t LineEndBits(std::uint64_t word) {
  auto zeroBytes = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  return zeroBytes(word) | zeroBytes(word ^ (kOnes * '\n')) | zeroBytes(word ^ (kOnes * '\r'));
}

// The position in memory order of the first byte flagged in `bits`.
std::size_t FirstFlaggedByte(std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(bits)) / 8;
  }
}

bool IsLineEnd(char c) {
  return c == '\0' || c == '\n' || c == '\r';
}

// Moves the bytes from `from` up to the first NUL, LF or CR (or `end`) down to `to`, which
// never lies after `from`, and returns where the line stopped; `to` ends after the moved bytes.
// Eight bytes at a time. Once `to` lies eight or more bytes behind, a whole word may be stored
// even past the line: all it can overwrite has been read already, and the next line overwrites
// the surplus.
const char* MoveLineDown(const char* from, const char* end, char*& to) {
  const bool moving = to != from;
  const bool farBehind = from - to >= 8;
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if (std::uint64_t bits = LineEndBits(word); bits != 0) {
      std::size_t length = FirstFlaggedByte(bits);
      if (farBehind) {
        std::memcpy(to, &word, sizeof word);
      } else if (moving) {
        // Close behind, a whole word could overwrite the next line before it is read.
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
      }
      to += length;
      return from + length;
    }
    // Bytes of `to` that overlap `from` are already read into `word`.
    if (moving) std::memcpy(to, &word, sizeof word);
    from += 8;
    to += 8;
  }
  while (from != end && !IsLineEnd(*from)) *to++ = *from++;
  return from;
}

bool NeedsQuotes(std::string_view line) {
  return line.find_first_of(" ,") != std::string_view::npos;
}

// Allocation failures of the standard strings surface as the platform's out-of-memory error.
template <typename Body>
auto TranslatingMemoryFailure(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw platform::EOutOfMemory();
  } catch (const std::length_error&) {
    throw platform::EOutOfMemory();
  }
}

}  // namespace

TLightStrings::~TLightStrings() {
  Clear();
}

int TLightStrings::Add(std::string_view line) {
  int index = count_;
  MakeRoomForOneMore();
  lines_.Append(line);
  ++count_;
  return index;
}

void TLightStrings::MakeRoomForOneMore() {
  if (count_ == capacity_) SetCapacity(capacity_ + kAddGrowth);
  // An override of SetCapacity may have declined to grow.
  if (count_ >= capacity_) RaiseListError();
}

void TLightStrings::Clear() {
  if (capacity_ <= 0) return;
  SetCount(0);
  SetCapacity(0);
}

std::string TLightStrings::Get(int index) const {
  std::string_view line = View(index);
  return TranslatingMemoryFailure([line] { return std::string(line); });
}

void TLightStrings::SetCount(int newCount) {
  if (newCount < 0 || newCount > kMaxListSize) RaiseListError();
  if (newCount > capacity_) SetCapacity(newCount);
  if (newCount < count_) {
    lines_.Truncate(static_cast<std::size_t>(newCount));
  } else {
    lines_.AppendEmpty(static_cast<std::size_t>(newCount - count_));
  }
  count_ = newCount;
}

void TLightStrings::SetCapacity(int newCapacity) {
  if (newCapacity > kMaxListSize) RaiseListError();
  if (newCapacity == capacity_) return;
  if (newCapacity < count_) RaiseListError();
  if (newCapacity == 0) {
    lines_.Release();
  } else if (newCapacity > capacity_) {
    lines_.GrowSlots(static_cast<std::size_t>(newCapacity));
  } else {
    lines_.Shrink(static_cast<std::size_t>(newCapacity));
  }
  capacity_ = newCapacity;
}

std::string TLightStrings::GetText() const {
  return TranslatingMemoryFailure([this] {
    std::string text(lines_.TotalBytes() + 2 * static_cast<std::size_t>(count_), '\0');
    char* out = text.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i) {
      std::string_view line = lines_.Line(i);
      if (!line.empty()) std::memcpy(out, line.data(), line.size());
      out += line.size();
      *out++ = '\r';
      *out++ = '\n';
    }
    return text;
  });
}

void TLightStrings::SetText(std::string text) {
  Clear();
  if (text.empty()) return;
  SetCapacity(EstimatedLines(text.size()));
  // Each line is an Add whose bytes are moved together inside the text itself, dropping the
  // line ends, so the text becomes the list's storage without a second copy.
  LineArena::SplitArea area = lines_.StartSplit(std::move(text));
  try {
    const char* from = area.data + area.start;
    const char* const end = area.data + area.size;
    for (;;) {
      char* const lineStart = area.data + lines_.TotalBytes();
      char* to = lineStart;
      const char* stop = MoveLineDown(from, end, to);
      MakeRoomForOneMore();
      // An override that changed the list meanwhile has ended the split: nothing more to add.
      if (!lines_.CommitSplitLine(area.generation, static_cast<std::size_t>(to - lineStart))) {
        break;
      }
      ++count_;
      if (stop != end && *stop == '\r') ++stop;
      if (stop != end && *stop == '\n') ++stop;
      if (stop == end || *stop == '\0') break;
      from = stop;
    }
  } catch (...) {
    lines_.EndSplit();
    throw;
  }
  lines_.EndSplit();
  SetCapacity(count_);
  lines_.Shrink(static_cast<std::size_t>(count_));
}

std::string TLightStrings::GetCommaText() const {
  // Sized exactly in a first pass: growing a buffer in fixed steps would copy it over and over.
  std::size_t total = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i) {
    std::string_view line = lines_.Line(i);
    total += line.size() + 1 + (NeedsQuotes(line) ? 2 : 0);
  }
  if (total == 0) return {};
  return TranslatingMemoryFailure([this, total] {
    std::string text;
    text.reserve(std::max(total, kCommaTextStart));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i) {
      std::string_view line = lines_.Line(i);
      bool quoted = NeedsQuotes(line);
      if (quoted) text += '"';
      text += line;
      if (quoted) text += '"';
      text += ',';
    }
    text.pop_back();
    return text;
  });
}

void TLightStrings::SetCommaText(std::string_view view) {
  // The text may be a view of one of this list's own lines, which Clear frees.
  const std::string text(view);
  Clear();
  std::size_t p = 0;
  const std::size_t length = text.size();
  auto at = [&](std::size_t i) { return i < length ? text[i] : '\0'; };
  while (p < length) {
    bool quoted = text[p] == '"';
    if (quoted) ++p;
    std::size_t q = p;
    for (;; ++q) {
      char c = at(q);
      if (c == '\r' || c == '\0' || c == '"' || (c == ',' && !quoted)) break;
    }
    Add(text.substr(p, q - p));
    p = q + 1 + (quoted ? 1 : 0);
  }
}

void TLightStrings::Error() const {
  throw platform::Exception(kListIndexError);
}

void TLightStrings::RaiseListError() const {
  Error();
  throw platform::Exception(kListIndexError);
}

void TLightStrings::LoadFromFile(const std::string& fileName) {
  Clear();
  platform::TextFile file(fileName);
  file.Reset();
  std::int64_t size = file.FileSize();
  SetCapacity(EstimatedLines(static_cast<std::uint64_t>(size)));
  lines_.ReserveBytesHint(static_cast<std::size_t>(size));
  TranslatingMemoryFailure([&] {
    std::string line;
    while (!file.Eof()) {
      file.ReadLine(line);
      Add(line);
    }
  });
  file.Close();
  SetCapacity(count_);
  lines_.Shrink(static_cast<std::size_t>(count_));
}

void TLightStrings::SaveToFile(const std::string& fileName) const {
  platform::TextFile file(fileName);
  file.Rewrite();
  for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i) {
    file.WriteLine(lines_.Line(i));
  }
  file.Close();
}

void TLightStrings::SaveToStream(platform::TStream& stream) const {
  std::string text = GetText();
  stream.WriteBuffer(text.data(), text.size());
}

void TLightStrings::LoadFromStream(platform::TStream& stream) {
  Clear();
  std::int64_t available = stream.Size() - stream.Position();
  if (available <= 0) return;
  auto size = static_cast<std::size_t>(available);
  std::string text = TranslatingMemoryFailure([size] {
    std::string buffer;
    buffer.reserve(platform::LargePageCapacity(size));
    platform::PrepareForWriting(buffer.data(), size);
    buffer.resize(size);
    return buffer;
  });
  // Only the bytes the stream actually delivered reach the list.
  text.resize(std::min(stream.Read(text.data(), size), size));
  SetText(std::move(text));
}

int TLightStrings::IndexOf(std::string_view line) const {
  for (int i = 0; i < count_; ++i) {
    if (lines_.Line(static_cast<std::size_t>(i)) == line) return i;
  }
  return -1;
}
