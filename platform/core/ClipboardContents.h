#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The most one read of the clipboard brings, on every system: a longer text reads as TooLarge.
// Readers stop at it (the X11 and Wayland transfers, the Windows reader before it copies), and
// every read the program makes is held to it (platform/core/winapi/Clipboard.cpp).
inline constexpr std::size_t kMaxClipboardTextBytes = std::size_t{512} << 20;

// What one read of the clipboard gave. An unreadable clipboard (held by another program, or the
// read given up because the program ends) is not the same as a clipboard without text. The user
// is told about a text past the most one read may bring, an owner that gave nothing in time, and
// a transfer that did not arrive whole (its owner went away in the middle, or it broke the
// protocol): none of them is written.
struct ClipboardContents {
  enum class State { NoText, Text, Unreadable, TooLarge, NoAnswer, Incomplete };
  State state = State::NoText;
  std::string text;       // the bytes, up to the first NUL; empty unless state is Text
  std::size_t bytes = 0;  // TooLarge: the text is at least this long (past the cap)
  // The types the owner offered, as its desktop names them; empty when the backend does not tell.
  std::vector<std::string> types;

  static ClipboardContents NoText() { return {}; }
  static ClipboardContents Unreadable() { return {State::Unreadable, {}, 0, {}}; }
  static ClipboardContents Text(std::string bytes) {
    return {State::Text, std::move(bytes), 0, {}};
  }
  static ClipboardContents TooLarge(std::size_t bytes) { return {State::TooLarge, {}, bytes, {}}; }
  static ClipboardContents NoAnswer() { return {State::NoAnswer, {}, 0, {}}; }
  static ClipboardContents Incomplete() { return {State::Incomplete, {}, 0, {}}; }
  bool HasText() const { return state == State::Text; }
  // Text is there, whether or not it could be brought.
  bool OffersText() const { return state == State::Text || state == State::TooLarge; }
  // The owner offered something that did not arrive: a capture tells the user so.
  bool Undelivered() const { return state == State::NoAnswer || state == State::Incomplete; }
};

}  // namespace platform
