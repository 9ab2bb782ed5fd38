#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/runtime/BulkBuffer.h"

// The lines of a list: first a compact part, the bytes of its lines one after another in one
// string and for each line the offset where it ends (4 bytes while all lines together hold
// less than 4 GiB, 8 bytes beyond); then, after a split, a verbatim part.
//
// A text handed over whole to be split is kept as it is, line ends included: the verbatim part.
// Its lines are found again by the split rule (a line ends at NUL, LF or CR; CR LF is one line
// end; NUL ends the text) from a start offset kept for every kCheckpointEvery-th line, and a
// cursor makes visiting the lines in order cost one pass. So splitting copies no byte, and a
// text of empty lines costs about one eighth more, not four bytes a line. Any change other than
// appending split lines or dropping all of them first turns the verbatim lines into compact
// ones. Growth is geometric, so filling costs time in proportion to the text. Memory failures
// raise EOutOfMemory and leave the stored lines as they were.
class LineArena {
 public:
  // `narrowLimit` is where offsets move to 8 bytes; only tests choose another than 4 GiB.
  explicit LineArena(std::size_t narrowLimit = UINT32_MAX) noexcept : narrowLimit_(narrowLimit) {}

  static constexpr std::size_t kCheckpointEvery = 64;

  std::size_t Count() const noexcept { return count_ + verbatimCount_; }
  // The bytes of all lines together.
  std::size_t TotalBytes() const noexcept { return used_ + verbatimBytes_; }

  std::string_view Line(std::size_t index) const noexcept {
    if (index >= count_) return VerbatimLine(index - count_);
    std::size_t begin = index == 0 ? 0 : EndOf(index - 1);
    return {bytes_.data() + begin, EndOf(index) - begin};
  }

  void Append(std::string_view line) {
    if (verbatim_ || count_ == slotCapacity_ || line.size() > bytes_.capacity() - used_ ||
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
  void Truncate(std::size_t lines);

  // Splitting a text by the split rule. StartSplit places the text, as it is, behind the
  // lines. Each SplitLines then adds up to `most` (at least 1) of the text's next lines and
  // tells whether more follow; it splits nothing and says Stopped once any other change of the
  // arena has ended the split (the lines split so far stay). EndSplit drops what is left of
  // the text after the last line.
  void StartSplit(std::string text);
  enum class Split { More, Last, Stopped };
  struct SplitResult {
    std::size_t lines;
    Split state;
  };
  SplitResult SplitLines(unsigned generation, std::size_t most);
  Split SplitNextLine(unsigned generation) { return SplitLines(generation, 1).state; }
  unsigned Generation() const noexcept { return generation_; }
  void EndSplit() noexcept;

  // Copies the lines from `first` on, each followed by CR LF, to `out` while they fit in `room`
  // bytes; returns how many it copied (0 when line `first` alone does not fit) and in `used`
  // the bytes.
  std::size_t JoinLines(std::size_t first, char* out, std::size_t room,
                        std::size_t& used) const noexcept;

  // Room for at least `lines` compact slots. Exact from nothing; geometric when growing in
  // small steps. Verbatim lines need none.
  void GrowSlots(std::size_t lines);
  // Gives back the slots beyond `lines`, never fewer than the compact lines need.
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
  std::string_view VerbatimLine(std::size_t index) const noexcept;
  // Where the line starting at `begin` of the verbatim text ends, and where the next begins.
  std::size_t LineEndFrom(std::size_t begin) const noexcept;
  std::size_t NextLineFrom(std::size_t end) const noexcept;
  // Turns the verbatim lines into compact ones and drops the verbatim text.
  void MakeCompact();
  void DropVerbatim() noexcept;
  void AppendSlowly(std::string_view line);
  void GrowSlotsForOneMore();
  void ResizeSlots(std::size_t lines);
  void Widen();
  void ReserveBytes(std::size_t bytes);

  std::size_t narrowLimit_;
  // The used_ bytes of the compact lines, then the verbatim text (up to verbatimEnd_).
  std::string bytes_;
  std::size_t used_ = 0;
  // The verbatim part: its lines, their bytes, and the start of every kCheckpointEvery-th.
  bool verbatim_ = false;
  bool splitting_ = false;
  unsigned generation_ = 0;
  std::size_t verbatimEnd_ = 0;
  std::size_t verbatimCount_ = 0;
  std::size_t verbatimBytes_ = 0;
  std::vector<std::size_t> checkpoints_;
  std::size_t splitNext_ = 0;    // while splitting: where the next line begins
  std::size_t lastLineEnd_ = 0;  // while splitting: where the last line split ends
  // The verbatim line last visited (index, begin, end), so that the next one is found at once.
  struct Cursor {
    std::size_t index = SIZE_MAX;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  mutable Cursor cursor_;
  platform::BulkBuffer slots_;
  bool wide_ = false;
  std::size_t count_ = 0;
  std::size_t slotCapacity_ = 0;
};
