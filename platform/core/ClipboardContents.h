#pragma once

#include <string>

namespace platform {

// What one read of the clipboard gave. An unreadable clipboard (held by another program,
// or its owner did not answer in time) is not the same as a clipboard without text.
struct ClipboardContents {
  enum class State { NoText, Text, Unreadable };
  State state = State::NoText;
  std::string text;  // the bytes, up to the first NUL; empty unless state is Text

  static ClipboardContents NoText() { return {}; }
  static ClipboardContents Unreadable() { return {State::Unreadable, {}}; }
  static ClipboardContents Text(std::string bytes) { return {State::Text, std::move(bytes)}; }
  bool HasText() const { return state == State::Text; }
};

}  // namespace platform
