#pragma once

#include <QSocketNotifier>
#include <memory>

#include "platform/core/ClipboardContents.h"

namespace platform::linuxos {
class X11Clipboard;
}

namespace platform::qt {

class EventPump;

// The X11 CLIPBOARD selection over a connection of its own, driven by Qt's loop (also inside
// modal loops): each change is reported through ClipboardChanged() from the loop, and reads give
// the owner's bytes unchanged, waiting a bounded time for the owner.
class QtClipboard {
 public:
  // Without a usable X display the clipboard has no text and never changes.
  explicit QtClipboard(EventPump& pump);
  ~QtClipboard();
  QtClipboard(const QtClipboard&) = delete;
  QtClipboard& operator=(const QtClipboard&) = delete;

  ClipboardContents Read();
  bool HasText();
  bool Connected() const { return x11_ != nullptr; }

 private:
  void ProcessEvents();
  void DrainLater();

  EventPump& pump_;
  std::unique_ptr<linuxos::X11Clipboard> x11_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
};

}  // namespace platform::qt
