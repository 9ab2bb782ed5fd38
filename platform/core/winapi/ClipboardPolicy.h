#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ClipboardContents.h"

namespace platform {

// Who holds the selection, as a backend can tell: an X11 owner window, a Win32 owner window, a
// token per Wayland offer. 0 is nobody.
using ClipboardOwner = std::uint64_t;
// Milliseconds of the clock the backend's events carry (the X server's, or a steady clock of
// our own). 32 bits wide: it may wrap.
using ClipboardTime = std::uint32_t;

// What a backend can tell of a new owner beyond its identity.
enum class ClipboardOwnerMark {
  None,
  // The offer says it is a manager putting a text back, never a copy: KDE's klipper marks what
  // it restores for an empty clipboard with the type application/x-kde-onlyReplaceEmpty.
  KlipperRestore,
  // The owner is a compositor's bridge that stands for every program of another display server:
  // under GNOME's Xwayland, one window of mutter's owns the selection for every Wayland copy, and
  // asserts it again when mutter keeps the text of an owner that went away.
  GnomeBridge,
};

// What identifies a text without keeping a copy of it, which for a large copy would double the
// memory that holding the text costs: its length and a 128-bit hash keyed afresh in every
// process, so that no text can be chosen to collide with another one.
struct TextDigest {
  std::size_t size = 0;
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  static TextDigest Of(std::string_view text);
  bool operator==(const TextDigest&) const = default;
};

// Which changes of the clipboard are copies to tell the program about, from the raw events of
// any backend. A desktop turns one copy into several events: a clipboard manager takes the
// selection over right after the copy, or puts a text back when its owner goes away; some
// programs clear the selection before they set it again. The rules:
// 1. Changes that come before the report are folded into one report, and a change that has
//    been read already (by the host or for a comparison that settled it) is not reported again.
// 2. An empty selection (its owner went away, or it was cleared) is not a copy.
// 3. KDE klipper: an offer marked as klipper putting a text back is not a copy, whatever its
//    timing and text.
// 4. GNOME bridge: mutter's bridge asserting the selection again with the newest text read is
//    mutter keeping the text of a Wayland owner that went away, not a copy, unless it offers the
//    same types as the offer before and those are not the types mutter keeps a text with (the
//    same program copying again). The newest text copied again in a program whose types differ
//    from the offer before (another program, or after mutter kept it) looks like a keeping, and
//    is not reported.
// 5. Otherwise the owner of the selection asserting it again is a copy, whatever its text.
// 6. A different owner offering a text read recently is a manager keeping the clipboard, not a
//    copy, when it comes within kRestore of the owner going away (any of the last kRecentTexts
//    texts: a manager may put back an older one), or within kTakeover of the change it replaces
//    (the newest text only, and only when it was read for that change: a manager takes over what
//    was just copied, and a copy folded into the change after it was never seen).
// 7. Anything else is a copy: the same text copied again on purpose from another program is
//    reported when its program took the selection while the previous owner still held it and
//    more than kTakeover after that owner's change, or more than kRestore after the previous
//    owner went away.
class ClipboardPolicy {
 public:
  static constexpr ClipboardTime kTakeover = 250;
  static constexpr ClipboardTime kRestore = 1000;
  static constexpr std::size_t kRecentTexts = 4;
  // The types mutter (GNOME 43) keeps a text with when its owner goes away, as its Xwayland
  // bridge offers them, sorted.
  static const std::vector<std::string>& GnomeKeptTypes();

  // A new owner took the selection (owner != 0).
  void Changed(ClipboardOwner owner, ClipboardTime time,
               ClipboardOwnerMark mark = ClipboardOwnerMark::None);
  // The selection became empty: its owner went away, or it was cleared.
  void Emptied(ClipboardTime time);

  // The latest change: 0 before the first.
  unsigned long Latest() const { return latest_.serial; }

  enum class Next {
    Nothing,  // no change, an empty selection, or reported or read already
    Report,   // tell the host
    Compare,  // read the clipboard and hand it to Read(..., false) before telling the host
  };
  Next Pending() const;

  // The host was told about the latest change.
  void Reported() { handled_ = latest_.serial; }

  // A read that began when change `serial` was the latest gave `contents`, and no change came
  // during it. A read by the host settles that change. Returns true when the change is a manager
  // keeping the text (it is then settled, whoever read it).
  bool Read(unsigned long serial, const ClipboardContents& contents, bool byHost);

 private:
  struct Change {
    unsigned long serial = 0;
    ClipboardOwner owner = 0;  // 0: the selection was emptied
    ClipboardTime time = 0;
  };
  enum class Candidate { None, Takeover, Restore, Marked, Bridge };
  Candidate ManagerCandidate(const Change& change, ClipboardOwnerMark mark) const;
  static bool Within(ClipboardTime later, ClipboardTime earlier, ClipboardTime moment);

  Change latest_;
  unsigned long handled_ = 0;
  // The latest change that gave the selection an owner.
  Change lastOwned_;
  // The texts read, newest first, without repeats, and the change the newest was read for.
  std::deque<TextDigest> recent_;
  unsigned long newestRead_ = 0;
  // The types offered with the newest text, sorted (empty: not told).
  std::vector<std::string> newestTypes_;
  // The latest change, when it is one that a manager may have made.
  Candidate candidate_ = Candidate::None;
};

}  // namespace platform
