#pragma once

#include <QSocketNotifier>
#include <memory>

#include "platform/core/ClipboardContents.h"

namespace platform::wayland {
class WaylandClipboard;
}

namespace platform::qt {

class EventPump;

// The clipboard of a Wayland session over a connection of its own, driven by Qt's loop (also
// inside modal loops): each new selection is reported through ClipboardChanged() from the loop,
// and reads give the owner's bytes unchanged, waiting a bounded time for the owner. The same
// contract as the X11 clipboard (QtClipboard), for sessions whose compositor offers
// clipboard control.
class QtWaylandClipboard {
 public:
  // Without a usable Wayland display the clipboard has no text and never changes.
  explicit QtWaylandClipboard(EventPump& pump);
  ~QtWaylandClipboard();
  QtWaylandClipboard(const QtWaylandClipboard&) = delete;
  QtWaylandClipboard& operator=(const QtWaylandClipboard&) = delete;

  ClipboardContents Read();
  bool HasText();
  bool Connected() const { return wayland_ != nullptr; }

 private:
  void ProcessEvents();
  void DrainLater();

  EventPump& pump_;
  std::unique_ptr<wayland::WaylandClipboard> wayland_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
};

}  // namespace platform::qt
