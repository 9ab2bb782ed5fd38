#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ClipboardContents.h"
#include "platform/core/runtime/TransferBounds.h"

struct wl_display;

namespace platform::wayland {

// The clipboard of a Wayland session, watched and read over a connection of our own through the
// compositor's clipboard-control protocol (ext_data_control_manager_v1 when offered, else
// zwlr_data_control_manager_v1), so that no window and no focus are needed and the bytes come
// exactly as the owner writes them. The primary selection is never looked at.
//
// Driving it: watch ConnectionFd() for input in the caller's event loop and call
// ProcessPendingEvents() when it is readable. Read() and HasText() take events off the
// connection while they wait; a new selection among them is kept and reported by the next
// ProcessPendingEvents(), never from inside Read(). Such kept events no longer make the fd
// readable, so after a Read() or HasText() the caller calls ProcessPendingEvents() once more when
// HasPendingEvents() is true, after the current handler has returned.
class WaylandClipboard {
 public:
  // An empty name means $WAYLAND_DISPLAY. Throws platform::Exception when the display cannot be
  // reached, or it offers no seat or no clipboard-control protocol.
  explicit WaylandClipboard(const std::string& displayName = {});
  ~WaylandClipboard();
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // Whether the display can be reached and offers a clipboard-control protocol; never throws.
  static bool Available(const std::string& displayName = {});

  int ConnectionFd() const;

  // Handles the events that are already here, never blocking, and calls onChange once when
  // any new selection (a new offer, or the clipboard emptied) came since the last call, those
  // taken during reads included. onChange may call Read(); an exception from it propagates, and
  // the changes not yet reported stay pending. Throws platform::Exception once the connection
  // is lost.
  void ProcessPendingEvents();
  bool HasPendingEvents() const;
  std::function<void()> onChange;
  // Each new selection as it is taken off the connection, also during a read: its owner (0 when
  // the selection became empty), the time it came, in milliseconds of a steady clock, and whether
  // the offer is marked as a manager putting a text back (KDE's klipper). One that comes after a
  // read has the owner's whole answer is told once that read has returned (by the next
  // ProcessPendingEvents() or read): the answer is the offer's that was asked. The protocol names
  // no owner: each offer gets a token of its own, except an offer that replaces a cleared
  // selection in the same batch of events, or with exactly the types of the offer cleared, which
  // keeps the token of the offer before (one program copying again by clearing, then setting).
  std::function<void(std::uint64_t owner, std::uint32_t time, bool restored)> onOwnerChange;

  // How a read waits for the compositor or the owner; false gives the read up (Unreadable).
  // Unset: a plain poll().
  WaitReadable waitReadable;

  // The clipboard's text, in UTF-8: a text in another charset (text/plain;charset=utf-16,
  // STRING as Latin-1) is decoded; UTF-8 comes as it is, and so does text/plain without a
  // charset (the system's encoding, which Wayland programs write there). NoText without a
  // selection, without a text type, or when the owner marks the entry as secret; NoAnswer when
  // the owner sends nothing for `timeout`; Unreadable when the selection keeps changing under the
  // read or waitReadable gives up; Incomplete when the owner went away in the middle of its
  // answer (the compositor withdrew its offer, and no new one of its came). The transfer as a
  // whole is bounded too: it is abandoned as NoAnswer after ten times `timeout` (at least 30 s),
  // and as TooLarge past maxTransferBytes (the decoded text included), what it gathered
  // released. While the owner's bytes keep coming, waitReadable is called with a zero timeout
  // every liveInterval, so that the caller's loop stays live. The bytes end before the first NUL
  // byte (a UTF-16 text: its first U+0000).
  ClipboardContents Read(std::chrono::milliseconds timeout = kOwnerAnswerTimeout);

  // Whether Read() would find text, from the offered types alone (and the secret mark).
  bool HasText(std::chrono::milliseconds timeout = kOwnerAnswerTimeout);

  // The most one transfer may bring before it is abandoned.
  std::size_t maxTransferBytes = kMaxClipboardTextBytes;
  // How long a read may take the owner's bytes before the caller's loop runs again.
  std::chrono::milliseconds liveInterval{20};

  struct State;

 private:
  ClipboardContents Inspect(bool readText, std::chrono::milliseconds timeout);

  std::unique_ptr<State> state_;
};

}  // namespace platform::wayland
