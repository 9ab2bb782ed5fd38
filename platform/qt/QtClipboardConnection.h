#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/ClipboardContents.h"

class QEventLoop;
class QMimeData;

namespace platform::qt {

// The contents as this process's own clipboard holds them, when it owns the clipboard: Qt
// answers the owner's requests only from the loop a read runs in, so asking the display server
// or compositor would wait out the timeout. nullopt when someone else owns it. The bytes end
// before the first NUL.
std::optional<ClipboardContents> OwnClipboardContents(bool owned, const QMimeData* data);
// The same for Qt's clipboard as it is now.
std::optional<ClipboardContents> OwnContents();

// What the X11 and the Wayland clipboard share in Qt's loop, for a clipboard connection of our
// own. Its events are handled from the loop (also inside modal loops) whenever its fd is
// readable, and once more after a read that took some off the connection. A read waits for the
// owner in a loop of its own, so the tray, the windows, signals and timers go on meanwhile
// (a clipboard report that comes then runs once the read is done: ClipboardChanged), and it gives
// up as soon as the program is told to end.
class ClipboardConnection {
 public:
  // `process` handles the events already here, never blocking; `hasPending` tells whether a
  // read took events off the connection that `process` has not handled yet.
  ClipboardConnection(int fd, std::function<void()> process, std::function<bool()> hasPending);
  ~ClipboardConnection();
  ClipboardConnection(const ClipboardConnection&) = delete;
  ClipboardConnection& operator=(const ClipboardConnection&) = delete;

  // Nothing more will come (the connection was lost): its events are no longer handled.
  void StopWatching();

  // Whether a read may start: none is running (a handler run while one waits must not read), and
  // the program is not ending.
  bool MayRead() const { return !reading_ && !givenUp_; }

  // Held while a read runs: the connection's events belong to it alone.
  class Reading {
   public:
    explicit Reading(ClipboardConnection& connection);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    ClipboardConnection& connection_;
  };

  // How a read waits (WaitReadable): Qt's loop runs until `fd` is readable or `timeout` has
  // passed. False once the reads are given up.
  bool WaitReadable(int fd, std::chrono::milliseconds timeout);
  // The program is ending: a read that waits gives up now, and later ones at once.
  void GiveUpReads();

 private:
  void Process();
  void DrainLater();

  std::function<void()> process_;
  std::function<bool()> hasPending_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool drainQueued_ = false;
  bool reading_ = false;
  bool givenUp_ = false;
  bool stopped_ = false;
  QEventLoop* waiting_ = nullptr;
};

}  // namespace platform::qt
