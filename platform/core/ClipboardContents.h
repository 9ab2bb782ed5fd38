#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// What one read of the clipboard gave. An unreadable clipboard (held by another program,
// or its owner did not answer in time) is not the same as a clipboard without text, and a text
// past the most one read may bring is neither: the user is told about it.
struct ClipboardContents {
  enum class State { NoText, Text, Unreadable, TooLarge };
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
  bool HasText() const { return state == State::Text; }
  // Text is there, whether or not it could be brought.
  bool OffersText() const { return state == State::Text || state == State::TooLarge; }
};

}  // namespace platform
