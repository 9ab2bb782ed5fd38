#pragma once

#include <QSocketNotifier>
#include <memory>
#include <optional>

#include "platform/core/ClipboardContents.h"

class QMimeData;

namespace platform::linux_services {
class X11Clipboard;
}

namespace platform::qt {

class EventPump;

// The contents as this process's own clipboard holds them, when it owns the clipboard: Qt
// answers the owner's requests only from the loop this read runs in, so asking over X11 would
// wait out the timeout. nullopt when someone else owns it. The bytes end before the first NUL.
std::optional<ClipboardContents> OwnClipboardContents(bool owned, const QMimeData* data);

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
  std::unique_ptr<linux_services::X11Clipboard> x11_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
};

}  // namespace platform::qt
