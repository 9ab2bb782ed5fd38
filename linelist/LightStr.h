#pragma once

#include <string>
#include <string_view>

#include "linelist/LineArena.h"

namespace platform {
class TStream;
}

// A light-weight ordered list of byte strings: splits a text into lines and joins lines into a
// text, reads and writes a comma-separated form, loads from and saves to a text file or a
// stream, and finds a line. Every rule works on single bytes; nothing is decoded.
//
// The list keeps its own copy of every line and Get hands out a copy. Count and Capacity follow
// the list's own sizing rules; the memory behind them is sized independently and compactly.
// Range failures raise the list error through Error and leave the list unchanged.
class TLightStrings {
 public:
  static constexpr int kMaxListSize = 134217727;
  static constexpr const char* kListIndexError = "インデックスがリストの範囲を超えています";

  TLightStrings() = default;
  virtual ~TLightStrings();
  TLightStrings(const TLightStrings&) = delete;
  TLightStrings& operator=(const TLightStrings&) = delete;

  int Add(std::string_view line);
  void Clear();
  std::string Get(int index) const;
  int Count() const noexcept { return count_; }
  int Capacity() const noexcept { return capacity_; }

  // The line at `index` without a copy, checked like Get. The view is valid until the list next
  // changes; writers that visit every line use it to avoid a copy per line.
  std::string_view View(int index) const {
    if (index < 0 || index >= count_) RaiseListError();
    return lines_.Line(static_cast<std::size_t>(index));
  }

  // Writers of many lines take them in batches: the lines from `first` on (0 <= first <=
  // Count, else the list error), each followed by CR LF as GetText joins them, copied to `out`
  // while they fit in `room` bytes. Returns how many lines it copied, 0 when line `first` alone
  // does not fit; `used` tells the bytes.
  int JoinLines(int first, char* out, std::size_t room, std::size_t& used) const {
    if (first < 0 || first > count_) RaiseListError();
    return static_cast<int>(lines_.JoinLines(static_cast<std::size_t>(first), out, room, used));
  }

  virtual std::string GetText() const;
  // Takes the text by value: a caller that hands its string over (std::move) saves a copy of
  // the whole text, since the lines are then cut out of that very memory.
  virtual void SetText(std::string text);
  virtual void SetCount(int newCount);
  virtual void SetCapacity(int newCapacity);
  virtual void SetCommaText(std::string_view text);
  virtual std::string GetCommaText() const;
  // Raises the list error and does nothing else.
  virtual void Error() const;
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName) const;
  virtual void SaveToStream(platform::TStream& stream) const;
  virtual void LoadFromStream(platform::TStream& stream);
  virtual int IndexOf(std::string_view line) const;

 private:
  // Error, and the list error all the same should an override of Error return.
  [[noreturn]] void RaiseListError() const;
  // The capacity step of Add: a full list grows by 32 slots through SetCapacity.
  void MakeRoomForOneMore();

  LineArena lines_;
  int count_ = 0;
  int capacity_ = 0;
};
