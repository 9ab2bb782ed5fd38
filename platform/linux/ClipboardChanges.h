#pragma once

#include <optional>
#include <string>

#include "platform/core/ClipboardContents.h"

namespace platform::linux_services {

// Which of the X server's owner changes of the clipboard are copies to tell the host about.
//
// The server reports every change of the selection's owner, and a clipboard manager turns one
// copy into several: it takes the selection over right after the copy (to keep the text), or
// when the copying program exits (to restore it). The rule:
// - A change is reported at most once. Changes that arrive before the host was told are folded
//   into one report, and a change that the host has already read is not reported again.
// - A new owner offering text byte-identical to the last text read is a manager keeping the
//   clipboard, not a copy, when it comes within kMoment of that text's change or of its owner
//   going away. It is settled without a report.
// - The same owner asserting the selection again is always a new copy, as is anything after the
//   moment has passed: the same text copied twice on purpose is reported twice.
// Times are the server's milliseconds, as the events carry them.
class ClipboardChanges {
 public:
  static constexpr unsigned long kMoment = 1000;

  // An owner change: owner 0 when the owner went away (its window or its client).
  void Add(unsigned long owner, unsigned long serverTime);

  // The latest change: 0 before the first.
  unsigned long Latest() const { return latest_.serial; }

  enum class Next {
    Nothing,  // no change, or reported or read already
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
    unsigned long owner = 0;
    unsigned long time = 0;
  };
  struct Kept {
    unsigned long serial = 0;
    unsigned long owner = 0;
    unsigned long time = 0;
    std::string text;
  };
  bool MayBeManager(const Change& change) const;
  static bool Within(unsigned long later, unsigned long earlier);

  Change latest_;
  unsigned long handled_ = 0;
  // The last text read, and when its owner went away afterwards (if it did).
  std::optional<Kept> lastText_;
  std::optional<unsigned long> lastTextGone_;
  // The latest change, when it is one that a manager may have made.
  bool latestMayBeManager_ = false;
};

}  // namespace platform::linux_services
