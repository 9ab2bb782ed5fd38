#pragma once

#include <memory>

#include "platform/core/ClipboardContents.h"
#include "platform/qt/QtClipboardConnection.h"
#include "platform/qt/QtEventPump.h"

namespace platform::wayland {
class WaylandClipboard;
}

namespace platform::qt {

// The clipboard of a Wayland session over a connection of its own, driven by Qt's loop (also
// inside modal loops): each new selection goes to the change policy as it is taken off the
// connection, and one ClipboardChanged() from the loop follows for all that came together;
// reads give the owner's bytes unchanged, waiting a bounded time for the owner with Qt's loop
// running (ClipboardConnection). The same contract as the X11 clipboard (QtX11Clipboard), for
// sessions whose compositor offers clipboard control.
class QtWaylandClipboard {
 public:
  // Without a usable Wayland display the clipboard has no text and never changes.
  explicit QtWaylandClipboard(EventPump& pump);
  ~QtWaylandClipboard();
  QtWaylandClipboard(const QtWaylandClipboard&) = delete;
  QtWaylandClipboard& operator=(const QtWaylandClipboard&) = delete;

  // A read started while another one waits (from a handler run meanwhile) gives Unreadable.
  ClipboardContents Read();
  bool HasText();

  // The program is ending: a read that waits gives up now, and later ones at once.
  void GiveUpReads();

 private:
  void ProcessEvents();

  QueuedOnce report_;
  std::unique_ptr<wayland::WaylandClipboard> wayland_;
  std::unique_ptr<ClipboardConnection> connection_;
};

}  // namespace platform::qt
