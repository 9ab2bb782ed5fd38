#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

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
// modal loops). Changes are reported through ClipboardChanged() from the loop, one report for
// all that came since the last (see linux_services::ClipboardChanges for which are reported at
// all), never while a read is in progress. Reads give the owner's bytes unchanged; while one waits
// for the owner, Qt's loop and our queued entries keep running (the tray menu opens, a signal
// ends the program), and the read gives up as soon as the program is told to end.
class QtClipboard {
 public:
  // Without a usable X display the clipboard has no text and never changes.
  explicit QtClipboard(EventPump& pump);
  ~QtClipboard();
  QtClipboard(const QtClipboard&) = delete;
  QtClipboard& operator=(const QtClipboard&) = delete;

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
  void Report();
  std::optional<ClipboardContents> Reused();
  bool WaitReadable(int fd, std::chrono::milliseconds timeout);

  EventPump& pump_;
  std::unique_ptr<linux_services::X11Clipboard> x11_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
  bool reportQueued_ = false;
  bool reading_ = false;
  bool reportAfterRead_ = false;
  bool givenUp_ = false;
  // While the host is told about a change that was read for comparison: what that read saw.
  std::optional<linux_services::X11Clipboard::Seen> compared_;
  QEventLoop* waiting_ = nullptr;
};

}  // namespace platform::qt
