#include "linelist/LineArena.h"

#include <algorithm>
#include <functional>

#include "platform/core/Exceptions.h"

namespace {
constexpr std::size_t kMinimumSlots = 256;
constexpr std::size_t kMinimumBytes = 4096;

std::size_t Grown(std::size_t current, std::size_t needed, std::size_t minimum) {
  return std::max({needed, current + current / 2, minimum});
}
}  // namespace

void LineArena::AppendSlowly(std::string_view line) {
  if (count_ == slotCapacity_) ResizeSlots(Grown(slotCapacity_, count_ + 1, kMinimumSlots));
  if (line.size() > bytes_.Capacity() - used_) {
    // The line may be a view of this very store, which moves when it grows.
    const char* base = bytes_.Data();
    std::less_equal<const char*> notAfter;
    bool inside =
        base != nullptr && notAfter(base, line.data()) && notAfter(line.data(), base + used_);
    std::size_t offset = inside ? static_cast<std::size_t>(line.data() - base) : 0;
    bytes_.Resize(Grown(bytes_.Capacity(), used_ + line.size(), kMinimumBytes));
    if (inside) line = {bytes_.Data() + offset, line.size()};
  }
  Append(line);
}

void LineArena::AppendEmpty(std::size_t lines) {
  if (lines == 0) return;
  GrowSlots(count_ + lines);
  std::fill_n(Ends() + count_, lines, used_);
  count_ += lines;
}

void LineArena::Truncate(std::size_t lines) noexcept {
  if (lines >= count_) return;
  count_ = lines;
  used_ = lines == 0 ? 0 : Ends()[lines - 1];
}

void LineArena::GrowSlots(std::size_t lines) {
  if (lines <= slotCapacity_) return;
  ResizeSlots(slotCapacity_ == 0 ? lines : Grown(slotCapacity_, lines, kMinimumSlots));
}

void LineArena::Shrink(std::size_t lines) {
  lines = std::max(lines, count_);
  if (lines < slotCapacity_) ResizeSlots(lines);
  if (used_ < bytes_.Capacity()) bytes_.Resize(used_);
}

void LineArena::ReserveBytesHint(std::size_t bytes) noexcept {
  if (bytes <= bytes_.Capacity()) return;
  try {
    bytes_.Resize(bytes);
  } catch (const platform::EOutOfMemory&) {
    // Growing line by line still works, in smaller steps.
  }
}

void LineArena::Release() noexcept {
  bytes_.Release();
  slots_.Release();
  used_ = count_ = slotCapacity_ = 0;
}

void LineArena::ResizeSlots(std::size_t lines) {
  slots_.Resize(lines * sizeof(std::size_t));
  slotCapacity_ = lines;
}
