#include "linelist/LightStr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/core/BulkBuffer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/core/TextFile.h"

namespace {

constexpr int kTextBytesPerLine = 28;
constexpr int kAddGrowth = 32;
constexpr std::size_t kCommaTextStart = 4096;

// The pre-size for a text or file of `bytes` bytes; only an estimate, so it stays in range.
int EstimatedLines(std::uint64_t bytes) {
  return static_cast<int>(
      std::min<std::uint64_t>(bytes / kTextBytesPerLine, TLightStrings::kMaxListSize));
}

// The first NUL, LF or CR at or after `p`, or `end`. Eight bytes at a time: a lane is flagged
// exactly when the word holds one of the three bytes, then the bytes of that word are checked.
const char* FindLineEnd(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((hasZeroByte(word) | hasZeroByte(word ^ (kOnes * '\n')) |
         hasZeroByte(word ^ (kOnes * '\r'))) != 0) {
      break;
    }
    p += 8;
  }
  while (p != end && *p != '\0' && *p != '\n' && *p != '\r') ++p;
  return p;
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
  if (count_ == capacity_) SetCapacity(capacity_ + kAddGrowth);
  if (count_ >= capacity_) RaiseListError();
  lines_.Append(line);
  ++count_;
  return index;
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

void TLightStrings::SetText(std::string_view text) {
  Clear();
  if (text.empty()) return;
  SetCapacity(EstimatedLines(text.size()));
  // The lines never hold more bytes than the text; room not written is never touched.
  lines_.ReserveBytesHint(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* start = p;
    p = FindLineEnd(p, end);
    Add({start, static_cast<std::size_t>(p - start)});
    if (p != end && *p == '\r') ++p;
    if (p != end && *p == '\n') ++p;
    if (p == end || *p == '\0') break;
  }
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

void TLightStrings::SetCommaText(std::string_view text) {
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
    Add(text.substr(std::min(p, length), q - p));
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
  platform::BulkBuffer buffer;
  buffer.Resize(static_cast<std::size_t>(available));
  // Only the bytes the stream actually delivered reach the list.
  std::size_t delivered = stream.Read(buffer.Data(), static_cast<std::size_t>(available));
  SetText({buffer.Data(), std::min(delivered, static_cast<std::size_t>(available))});
}

int TLightStrings::IndexOf(std::string_view line) const {
  for (int i = 0; i < count_; ++i) {
    if (lines_.Line(static_cast<std::size_t>(i)) == line) return i;
  }
  return -1;
}
