#pragma once

#include <memory>

#include "platform/core/ClipboardContents.h"

namespace platform::qt {

class EventPump;

// The X11 CLIPBOARD selection: its changes are reported through ClipboardChanged() from the
// loop, and reads give its bytes unchanged.
class QtClipboard {
 public:
  explicit QtClipboard(EventPump& pump);
  ~QtClipboard();
  ClipboardContents Read();
  bool HasText();

 private:
  EventPump& pump_;
};

}  // namespace platform::qt
