#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ClipboardContents.h"
#include "platform/core/runtime/TransferBounds.h"
#include "platform/linux/X11Connection.h"

union _XEvent;  // NOLINT(bugprone-reserved-identifier): Xlib names it so

namespace platform::linux_services {

// The CLIPBOARD selection, watched and read over a connection of its own, so that the bytes come
// exactly as the owner offers them (no conversion, no replacement of invalid UTF-8).
//
// Driving it: watch ConnectionFd() for input in the caller's event loop and call
// ProcessPendingEvents() when it is readable. Read() and HasText() take events off the
// connection while they wait; an owner change among them is kept and reported by the next
// ProcessPendingEvents(), never from inside Read(). Such kept events no longer make the fd
// readable, so after a Read() or HasText() the caller calls ProcessPendingEvents() once more when
// HasPendingEvents() is true, after the current handler has returned (a queued call, or the
// dispatcher's about-to-block hook).
class X11Clipboard {
 public:
  // Throws platform::Exception when the display cannot be opened or lacks the XFixes extension.
  explicit X11Clipboard(const std::string& displayName = {});
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  int ConnectionFd() const { return connection_.Fd(); }

  // Handles the events that are already here, never blocking, and calls onChange once when any
  // change of the clipboard's owner (a new owner, the owner's window destroyed, the owner
  // disconnected) came in since the last call, kept ones included. onChange may call Read(); an
  // exception from it propagates.
  void ProcessPendingEvents();
  bool HasPendingEvents() const;
  std::function<void()> onChange;
  // Each owner change as it is taken off the connection, also during a read: the new owner (0
  // when the selection became empty) and the server's time, and whether the owner is a window of
  // the window manager's own client (under GNOME's Xwayland: mutter's bridge, which owns the
  // selection for every Wayland program). Which are copies is not decided here.
  std::function<void(unsigned long owner, unsigned long serverTime, bool bridge)> onOwnerChange;

  // How a read waits for the owner's answer; false gives the read up (Unreadable). Unset: a
  // plain poll().
  WaitReadable waitReadable;

  // The clipboard's text. NoText without an owner, without a text target, or when the owner marks
  // the entry as secret; Unreadable when the owner does not answer a request within `timeout`.
  // A transfer as a whole, plain or incremental, is bounded too: it is abandoned as Unreadable
  // after ten times `timeout` (at least 30 s) or when waitReadable gives up, and as TooLarge past
  // maxTransferBytes. While a text comes in slices, waitReadable is called with a zero timeout
  // every liveInterval, so that the caller's loop stays live. The bytes end before the first NUL
  // byte.
  // Every owner change before the answer has been given to onOwnerChange when it returns.
  ClipboardContents Read(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

  // Whether Read() would find text, asking the owner only for its targets (and the secret mark).
  bool HasText(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

  // The most one transfer may bring before it is abandoned.
  std::size_t maxTransferBytes = std::size_t{512} << 20;
  // How long a read may take slices of a text before the caller's loop runs again.
  std::chrono::milliseconds liveInterval{20};

 private:
  enum class Reply { Data, Refused, TimedOut, TooLarge };
  ClipboardContents Inspect(bool readText, std::chrono::milliseconds timeout);
  ClipboardContents InspectOnce(unsigned long window, bool readText,
                                std::chrono::milliseconds timeout);
  // With `text`, format-8 data goes there (the bytes up to the first NUL) instead of into
  // result.bytes.
  Reply Convert(unsigned long window, unsigned long target, std::chrono::milliseconds timeout,
                X11Property& result, IncomingText* text = nullptr);
  bool WaitFor(const std::function<bool(const _XEvent&)>& wanted, std::chrono::milliseconds timeout,
               _XEvent& found);
  // Records an owner change; false for any other event.
  bool TakeOwnerChange(const _XEvent& event);
  void TakeQueuedEvents();

  X11Connection connection_;
  int fixesEventBase_ = 0;
  unsigned long clipboard_ = 0, targets_ = 0, incr_ = 0, property_ = 0, passwordHint_ = 0;
  std::vector<unsigned long> textTargets_;  // in order of preference
  unsigned long changes_ = 0;               // owner changes taken so far
  unsigned long windowManagerClient_ = 0;   // its resource-ID base, as found at the start
  unsigned long announced_ = 0;             // the latest change onChange was called for
  std::size_t tooLargeBytes_ = 0;           // the size of the text the last Reply::TooLarge left
};

}  // namespace platform::linux_services
