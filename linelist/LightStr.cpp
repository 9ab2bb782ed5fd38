#include "linelist/LightStr.h"

#include <algorithm>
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
  // The text itself becomes the storage, line ends and all: each Add of the split finds its
  // line in place, and no byte is copied.
  lines_.StartSplit(std::move(text));
  const unsigned generation = lines_.Generation();
  try {
    for (;;) {
      // Adds, as many as there is room for at a time: only a full list calls SetCapacity.
      MakeRoomForOneMore();
      // An override that changed the list meanwhile has ended the split: nothing more to add.
      const LineArena::SplitResult split =
          lines_.SplitLines(generation, static_cast<std::size_t>(capacity_ - count_));
      count_ += static_cast<int>(split.lines);
      if (split.state != LineArena::Split::More) break;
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
