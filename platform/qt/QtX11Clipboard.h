#pragma once

#include <memory>

#include "platform/core/ClipboardContents.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/qt/QtClipboardConnection.h"
#include "platform/qt/QtEventPump.h"

namespace platform::qt {

// The X11 CLIPBOARD selection over a connection of its own, driven by Qt's loop (also inside
// modal loops). Each owner change goes to the change policy as it is taken off the connection
// (ClipboardOwnerChanged, ClipboardEmptied), and one ClipboardChanged() from the loop follows
// for all that came together. Reads give the owner's bytes unchanged; while one waits for the
// owner or takes a text in slices, Qt's loop keeps running (ClipboardConnection).
class QtX11Clipboard {
 public:
  // Without a usable X display the clipboard has no text and never changes.
  explicit QtX11Clipboard(EventPump& pump);
  ~QtX11Clipboard();
  QtX11Clipboard(const QtX11Clipboard&) = delete;
  QtX11Clipboard& operator=(const QtX11Clipboard&) = delete;

  // A read started while another one waits (from a handler run meanwhile) gives Unreadable.
  ClipboardContents Read();
  bool HasText();

  // The program is ending: a read that waits gives up now, and later ones at once.
  void GiveUpReads();

 private:
  void ProcessEvents();

  QueuedOnce report_;
  std::unique_ptr<linux_services::X11Clipboard> x11_;
  std::unique_ptr<ClipboardConnection> connection_;
};

}  // namespace platform::qt
