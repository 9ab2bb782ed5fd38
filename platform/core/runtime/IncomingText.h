#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A text that arrives in pieces (a clipboard transfer), gathered into one string without
// zero-filling and, for large texts, on 2 MiB pages where the system offers them, so that the
// pages are faulted in a few times rather than once per 4 KiB.
//
// Unless told to keep them (a UTF-16 text), the text ends at its first NUL byte: that byte and
// everything after it, in later pieces too, is dropped. Growth beyond what was expected is
// geometric. Allocation failures while appending raise EOutOfMemory; the bytes gathered so far
// stay.
class IncomingText {
 public:
  enum class Nul { EndsText, Kept };
  explicit IncomingText(Nul nul = Nul::EndsText) : keepNul_(nul == Nul::Kept) {}

  // Room for `bytes` more bytes, as the sender announced them. Only a hint: a sender may
  // announce far more than it sends, so where the system refuses that much the text grows step
  // by step instead; never raises.
  void Expect(std::size_t bytes) noexcept;
  // For a sender that announces nothing: room for up to `bytes` more, taken from the address
  // space only, since memory is used only where pieces are written. So the text never moves
  // while it grows, and never needs its old and new block at once. Where the system refuses
  // that much address space the text grows step by step instead; never raises.
  void ExpectAtMost(std::size_t bytes) noexcept { Expect(bytes); }
  void Append(std::string_view piece);
  std::size_t Size() const noexcept { return text_.size(); }
  // Hands the text over and starts again empty.
  std::string Take() noexcept;

 private:
  void Reserve(std::size_t bytes);

  std::string text_;
  bool keepNul_ = false;
  bool ended_ = false;  // a NUL was seen: later pieces are dropped
};

}  // namespace platform
