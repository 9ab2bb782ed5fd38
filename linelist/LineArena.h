#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/core/BulkBuffer.h"

// The lines of a list, stored compactly: the bytes of all lines one after another in one block,
// and for each line the offset where it ends in a second block, 8 bytes a line in all besides
// its bytes. Lines are only ever appended or cut off at the end, which keeps them contiguous.
//
// Growth is geometric and never copies through fresh memory twice, so filling costs time in
// proportion to the text. Memory failures raise EOutOfMemory and leave the stored lines as
// they were.
class LineArena {
 public:
  std::size_t Count() const noexcept { return count_; }
  // The bytes of all lines together.
  std::size_t TotalBytes() const noexcept { return used_; }

  std::string_view Line(std::size_t index) const noexcept {
    const std::size_t* ends = Ends();
    std::size_t begin = index == 0 ? 0 : ends[index - 1];
    return {bytes_.Data() + begin, ends[index] - begin};
  }

  void Append(std::string_view line) {
    if (count_ == slotCapacity_ || line.size() > bytes_.Capacity() - used_) {
      AppendSlowly(line);
      return;
    }
    if (!line.empty()) std::memcpy(bytes_.Data() + used_, line.data(), line.size());
    used_ += line.size();
    Ends()[count_++] = used_;
  }

  void AppendEmpty(std::size_t lines);
  // Keeps the first `lines` lines.
  void Truncate(std::size_t lines) noexcept;

  // Room for at least `lines` slots. Exact from nothing; geometric when growing in small steps.
  void GrowSlots(std::size_t lines);
  // Gives back the slots beyond `lines` (never fewer than the count) and unused byte room.
  void Shrink(std::size_t lines);
  // Room for `bytes` bytes of lines if memory allows; only a hint, it never raises.
  void ReserveBytesHint(std::size_t bytes) noexcept;
  void Release() noexcept;

 private:
  std::size_t* Ends() noexcept {
    return static_cast<std::size_t*>(static_cast<void*>(slots_.Data()));
  }
  const std::size_t* Ends() const noexcept {
    return static_cast<const std::size_t*>(static_cast<const void*>(slots_.Data()));
  }
  void AppendSlowly(std::string_view line);
  void ResizeSlots(std::size_t lines);

  platform::BulkBuffer bytes_;
  platform::BulkBuffer slots_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
  std::size_t slotCapacity_ = 0;
};
