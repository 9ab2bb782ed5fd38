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
// inside modal loops): each new selection goes to the change policy as it is taken off the
// connection, and one ClipboardChanged() from the loop follows for all that came together;
// reads give the owner's bytes unchanged, waiting a bounded time for the owner. The same
// contract as the X11 clipboard (QtX11Clipboard), for sessions whose compositor offers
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
  void ReportLater();

  EventPump& pump_;
  std::unique_ptr<wayland::WaylandClipboard> wayland_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
  bool reportQueued_ = false;
};

}  // namespace platform::qt
