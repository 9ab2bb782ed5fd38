#include "linelist/LineArena.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "platform/core/runtime/Exceptions.h"

namespace {
constexpr std::size_t kMinimumSlots = 256;
constexpr std::size_t kMinimumBytes = 4096;

std::size_t Grown(std::size_t current, std::size_t needed, std::size_t minimum) {
  return std::max({needed, current + current / 2, minimum});
}
}  // namespace

void LineArena::AppendSlowly(std::string_view line) {
  EndSplit();
  if (count_ == slotCapacity_) GrowSlotsForOneMore();
  if (!wide_ && line.size() > narrowLimit_ - used_) Widen();
  if (line.size() > bytes_.capacity() - used_) {
    // The line may be a view of this very store, which moves when it grows.
    const char* base = bytes_.data();
    std::less_equal<const char*> notAfter;
    bool inside = notAfter(base, line.data()) && notAfter(line.data(), base + used_);
    std::size_t offset = inside ? static_cast<std::size_t>(line.data() - base) : 0;
    ReserveBytes(Grown(bytes_.capacity(), used_ + line.size(), kMinimumBytes));
    if (inside) line = {bytes_.data() + offset, line.size()};
  }
  Append(line);
}

void LineArena::AppendEmpty(std::size_t lines) {
  EndSplit();
  if (lines == 0) return;
  GrowSlots(count_ + lines);
  for (std::size_t i = 0; i < lines; ++i) SetEnd(count_ + i, used_);
  count_ += lines;
}

void LineArena::Truncate(std::size_t lines) noexcept {
  EndSplit();
  if (lines >= count_) return;
  count_ = lines;
  used_ = lines == 0 ? 0 : EndOf(lines - 1);
  bytes_.resize(used_);
}

LineArena::SplitArea LineArena::StartSplit(std::string text) {
  EndSplit();
  if (used_ == 0) {
    bytes_ = std::move(text);
  } else {
    ReserveBytes(used_ + text.size());
    bytes_ += text;
  }
  splitting_ = true;
  ++generation_;
  return {bytes_.data(), bytes_.size(), used_, generation_};
}

void LineArena::EndSplit() noexcept {
  if (!splitting_) return;
  splitting_ = false;
  std::size_t textSize = bytes_.size();
  bytes_.resize(used_);
  // A text that ended early (at a NUL) would otherwise keep all of its memory.
  if (used_ < textSize / 2) {
    try {
      bytes_.shrink_to_fit();
    } catch (...) {
      // Keeping the larger block is harmless.
    }
  }
}

void LineArena::GrowSlots(std::size_t lines) {
  if (lines <= slotCapacity_) return;
  ResizeSlots(slotCapacity_ == 0 ? lines : Grown(slotCapacity_, lines, kMinimumSlots));
}

void LineArena::GrowSlotsForOneMore() {
  ResizeSlots(Grown(slotCapacity_, count_ + 1, kMinimumSlots));
}

void LineArena::Shrink(std::size_t lines) {
  lines = std::max(lines, count_);
  if (lines < slotCapacity_) ResizeSlots(lines);
}

void LineArena::ReserveBytesHint(std::size_t bytes) noexcept {
  try {
    ReserveBytes(bytes);
  } catch (const platform::EOutOfMemory&) {
    // Growing line by line still works, in smaller steps.
  }
}

void LineArena::Release() noexcept {
  std::string().swap(bytes_);
  used_ = 0;
  splitting_ = false;
  slots_.Release();
  wide_ = false;
  count_ = slotCapacity_ = 0;
}

void LineArena::ResizeSlots(std::size_t lines) {
  slots_.Resize(lines * SlotSize());
  slotCapacity_ = lines;
}

// Once the lines pass 4 GiB, every offset moves to 8 bytes, converted in place from the last,
// so that no offset is overwritten before it is read.
void LineArena::Widen() {
  slots_.Resize(slotCapacity_ * 8);
  wide_ = true;
  for (std::size_t i = count_; i-- > 0;) {
    std::uint32_t narrow;
    std::memcpy(&narrow, slots_.Data() + i * sizeof narrow, sizeof narrow);
    SetEnd(i, narrow);
  }
}

// A new block is advised for large pages before anything is copied into it, which the
// standard string's own growth would not allow.
void LineArena::ReserveBytes(std::size_t bytes) {
  if (bytes <= bytes_.capacity()) return;
  try {
    std::string grown;
    grown.reserve(platform::LargePageCapacity(bytes));
    platform::AdviseLargePages(grown.data(), grown.capacity());
    grown.append(bytes_);
    bytes_.swap(grown);
  } catch (const std::bad_alloc&) {
    throw platform::EOutOfMemory();
  } catch (const std::length_error&) {
    throw platform::EOutOfMemory();
  }
}
