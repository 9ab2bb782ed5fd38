#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/core/ClipboardContents.h"
#include "platform/linux/X11Clipboard.h"

class QEventLoop;
class QMimeData;

namespace platform::qt {

class EventPump;

// The contents as this process's own clipboard holds them, when it owns the clipboard: Qt
// answers the owner's requests only from the loop this read runs in, so asking over X11 would
// wait out the timeout. nullopt when someone else owns it. The bytes end before the first NUL.
std::optional<ClipboardContents> OwnClipboardContents(bool owned, const QMimeData* data);

// The X11 CLIPBOARD selection over a connection of its own, driven by Qt's loop (also inside
// modal loops). Each owner change goes to the change policy as it is taken off the connection
// (ClipboardOwnerChanged, ClipboardEmptied), and one ClipboardChanged() from the loop follows
// for all that came together. Reads give the owner's bytes unchanged; while one waits for the
// owner, Qt's loop and our queued entries keep running (the tray menu opens, a signal ends the
// program), and the read gives up as soon as the program is told to end.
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
  bool Connected() const { return x11_ != nullptr; }

  // The program is ending: a read that waits gives up now, and later ones at once.
  void GiveUpReads();

 private:
  class Reading;
  void ProcessEvents();
  void DrainLater();
  void ReportLater();
  bool WaitReadable(int fd, std::chrono::milliseconds timeout);

  EventPump& pump_;
  std::unique_ptr<linux_services::X11Clipboard> x11_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
  bool reportQueued_ = false;
  bool reading_ = false;
  bool givenUp_ = false;
  QEventLoop* waiting_ = nullptr;
};

}  // namespace platform::qt
