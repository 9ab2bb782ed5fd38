#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/runtime/BulkBuffer.h"

// The lines of a list, stored compactly: the bytes of all lines one after another in one
// string, and for each line the offset where it ends. An offset takes 4 bytes while all lines
// together hold less than 4 GiB, 8 bytes beyond. Lines are only ever appended or cut off at the
// end, which keeps them contiguous.
//
// A text handed over whole becomes the byte store itself and its lines are moved together in
// place, so splitting it needs no second copy of the text. Growth is geometric, so filling
// costs time in proportion to the text. Memory failures raise EOutOfMemory and leave the stored
// lines as they were.
class LineArena {
 public:
  // `narrowLimit` is where offsets move to 8 bytes; only tests choose another than 4 GiB.
  explicit LineArena(std::size_t narrowLimit = UINT32_MAX) noexcept : narrowLimit_(narrowLimit) {}

  std::size_t Count() const noexcept { return count_; }
  // The bytes of all lines together.
  std::size_t TotalBytes() const noexcept { return used_; }

  std::string_view Line(std::size_t index) const noexcept {
    std::size_t begin = index == 0 ? 0 : EndOf(index - 1);
    return {bytes_.data() + begin, EndOf(index) - begin};
  }

  void Append(std::string_view line) {
    if (splitting_ || count_ == slotCapacity_ || line.size() > bytes_.capacity() - used_ ||
        (!wide_ && line.size() > narrowLimit_ - used_)) {
      AppendSlowly(line);
      return;
    }
    bytes_.append(line.data(), line.size());
    used_ += line.size();
    SetEnd(count_++, used_);
  }

  void AppendEmpty(std::size_t lines);
  // Keeps the first `lines` lines.
  void Truncate(std::size_t lines) noexcept;

  // Splitting a text in place. StartSplit places the text behind the lines (taking over its
  // memory when there are none). The caller then writes each line's bytes at data +
  // TotalBytes(), never beyond what it has read of the text, and commits it. EndSplit drops what
  // is left of the text. Any other change of the arena ends the split early; from then on
  // CommitSplitLine returns false and the area must not be used.
  struct SplitArea {
    char* data;
    std::size_t size;
    std::size_t start;  // where the text begins
    unsigned generation;
  };
  SplitArea StartSplit(std::string text);
  bool CommitSplitLine(unsigned generation, std::size_t length) {
    if (!splitting_ || generation != generation_ || length > bytes_.size() - used_) return false;
    if (count_ == slotCapacity_) GrowSlotsForOneMore();
    if (!wide_ && length > narrowLimit_ - used_) Widen();
    used_ += length;
    SetEnd(count_++, used_);
    return true;
  }
  void EndSplit() noexcept;

  // Room for at least `lines` slots. Exact from nothing; geometric when growing in small steps.
  void GrowSlots(std::size_t lines);
  // Gives back the slots beyond `lines`, never fewer than the count.
  void Shrink(std::size_t lines);
  // Room for `bytes` bytes of lines if memory allows; only a hint, it never raises.
  void ReserveBytesHint(std::size_t bytes) noexcept;
  void Release() noexcept;

 private:
  std::size_t EndOf(std::size_t index) const noexcept {
    if (wide_) {
      std::uint64_t end;
      std::memcpy(&end, slots_.Data() + index * sizeof end, sizeof end);
      return static_cast<std::size_t>(end);
    }
    std::uint32_t end;
    std::memcpy(&end, slots_.Data() + index * sizeof end, sizeof end);
    return end;
  }
  void SetEnd(std::size_t index, std::size_t value) noexcept {
    if (wide_) {
      auto end = static_cast<std::uint64_t>(value);
      std::memcpy(slots_.Data() + index * sizeof end, &end, sizeof end);
    } else {
      auto end = static_cast<std::uint32_t>(value);
      std::memcpy(slots_.Data() + index * sizeof end, &end, sizeof end);
    }
  }
  std::size_t SlotSize() const noexcept { return wide_ ? 8 : 4; }
  void AppendSlowly(std::string_view line);
  void GrowSlotsForOneMore();
  void ResizeSlots(std::size_t lines);
  void Widen();
  void ReserveBytes(std::size_t bytes);

  std::size_t narrowLimit_;
  // Outside a split, bytes_ holds exactly the used_ bytes of the lines.
  std::string bytes_;
  std::size_t used_ = 0;
  bool splitting_ = false;
  unsigned generation_ = 0;
  platform::BulkBuffer slots_;
  bool wide_ = false;
  std::size_t count_ = 0;
  std::size_t slotCapacity_ = 0;
};
