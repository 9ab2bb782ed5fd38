#include "platform/core/winapi/Clipboard.h"

#include <optional>
#include <utility>

#include "platform/core/winapi/ClipboardPolicy.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

namespace {

// The watch of one installed system: which changes are copies (the policy), the notifications
// in progress, and the one read that a notification's handler is answered from.
struct ClipboardWatch {
  ClipboardPolicy policy;
  int depth = 0;
  bool waiting = false;
  bool reading = false;
  bool reportAfterRead = false;
  HWND window = 0;
  // The read made for the change being reported, while that change is the latest: the handler's
  // question and its capture take this one read instead of asking the owner again.
  struct Held {
    unsigned long change = 0;
    ClipboardContents contents;
  };
  std::optional<Held> held;
};

// Notifications run inside the dialogs of the ones before (a confirmation, a save dialog, an
// error box), so each copy while a dialog waits opens one more. Each level is a nested loop on
// the stack and a window on the screen; past this depth a change waits, folded with any that
// follow, until a notification in progress is done. Measured with nested confirmations on an X
// desktop: about 12 KiB of stack a level as built for debugging, 14 KiB under the sanitizers,
// so the usual 8 MiB stack ends near 580 levels; 250 levels use under half of it.
constexpr int kMaxNotificationNesting = 250;

constexpr UINT kReportMessage = WM_USER + 1;

ClipboardWatch& Watch() {
  return System::Current().Unit<ClipboardWatch>();
}

// A report that came while a read waited for the owner runs from the loop once the read is done,
// never from inside the handler that read.
void ReportLater(ClipboardWatch& watch) {
  if (watch.window == 0) {
    watch.window = AllocateHWnd([](TMessage& m) {
      if (m.Msg == kReportMessage) ClipboardChanged();
    });
  }
  PostMessageA(watch.window, kReportMessage, 0, 0);
}

// A read of the clipboard as it is now; the policy learns what the latest change holds.
ClipboardWatch::Held ReadNow(ClipboardWatch& watch, bool byHost, bool& kept) {
  struct Reading {
    ClipboardWatch& watch;
    explicit Reading(ClipboardWatch& w) : watch(w) { watch.reading = true; }
    ~Reading() {
      watch.reading = false;
      if (watch.reportAfterRead) {
        watch.reportAfterRead = false;
        ReportLater(watch);
      }
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
  } reading(watch);
  ClipboardContents contents = System::Current().GetBackend().ReadClipboard();
  if (contents.HasText() && contents.text.size() > kMaxClipboardTextBytes) {
    contents = ClipboardContents::TooLarge(contents.text.size());
  }
  // Every change up to the owner that answered has been given to the policy by now.
  const unsigned long change = watch.policy.Latest();
  kept = watch.policy.Read(change, contents, byHost);
  // The host was told of an earlier change whose text it never saw; what it finds now is a
  // manager putting back a text read before, which nobody copied again.
  if (kept && byHost) contents = ClipboardContents::NoText();
  return {change, std::move(contents)};
}

ClipboardContents HostRead(ClipboardWatch& watch) {
  if (watch.held && watch.held->change == watch.policy.Latest()) {
    ClipboardContents contents = std::move(watch.held->contents);
    watch.held.reset();
    return contents;
  }
  bool kept = false;
  return ReadNow(watch, true, kept).contents;
}

}  // namespace

bool TClipboard::HasFormat(UINT format) const {
  if (format != CF_TEXT) return false;
  ClipboardWatch& watch = Watch();
  Backend& backend = System::Current().GetBackend();
  // Outside a notification the question is asked as such, without reading the text.
  if (watch.depth == 0 || watch.reading) return backend.ClipboardHasText();
  if (!watch.held || watch.held->change != watch.policy.Latest()) {
    bool kept = false;
    watch.held = ReadNow(watch, true, kept);
  }
  const ClipboardContents& contents = watch.held->contents;
  // An owner that holds the clipboard for a moment may still offer text; one that gave nothing
  // in time is not asked again: the capture tells the user.
  return contents.OffersText() || contents.Undelivered() ||
         (contents.state == ClipboardContents::State::Unreadable && backend.ClipboardHasText());
}

std::string TClipboard::AsText() const {
  return Contents().text;
}

ClipboardContents TClipboard::Contents() const {
  ClipboardWatch& watch = Watch();
  if (watch.reading) return ClipboardContents::Unreadable();
  return HostRead(watch);
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

HWND SetClipboardViewer(HWND newViewer) {
  System& sys = System::Current();
  HWND previous = sys.ClipboardViewer();
  sys.ClipboardViewer() = newViewer;
  SendMessageA(newViewer, WM_DRAWCLIPBOARD, 0, 0);
  return previous;
}

BOOL ChangeClipboardChain(HWND remove, HWND next) {
  System& sys = System::Current();
  HWND head = sys.ClipboardViewer();
  if (head == remove) {
    sys.ClipboardViewer() = next;
    return 1;
  }
  if (head != 0) SendMessageA(head, WM_CHANGECBCHAIN, remove, static_cast<LPARAM>(next));
  return 1;
}

void ClipboardOwnerChanged(ClipboardOwner owner, ClipboardTime time, ClipboardOwnerMark mark) {
  Watch().policy.Changed(owner, time, mark);
}

void ClipboardEmptied(ClipboardTime time) {
  Watch().policy.Emptied(time);
}

int MaxClipboardNotificationNesting() {
  return kMaxNotificationNesting;
}

void ClipboardChanged() {
  System& sys = System::Current();
  ClipboardWatch& watch = Watch();
  if (watch.reading) {
    watch.reportAfterRead = true;
    return;
  }
  if (watch.depth >= kMaxNotificationNesting) {
    watch.waiting = true;
    return;
  }
  struct Level {
    ClipboardWatch& watch;
    std::optional<ClipboardWatch::Held> outer;
    explicit Level(ClipboardWatch& w) : watch(w), outer(std::move(w.held)) {
      ++watch.depth;
      watch.held.reset();
    }
    ~Level() {
      --watch.depth;
      watch.held = std::move(outer);
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
  };
  do {
    watch.waiting = false;
    std::optional<ClipboardWatch::Held> compared;
    switch (watch.policy.Pending()) {
      case ClipboardPolicy::Next::Nothing:
        continue;
      case ClipboardPolicy::Next::Compare: {
        bool kept = false;
        compared = ReadNow(watch, false, kept);
        // A change during the comparison was read in its place; whatever is latest now is
        // reported unless it is settled.
        if (kept || watch.policy.Pending() == ClipboardPolicy::Next::Nothing) continue;
        break;
      }
      case ClipboardPolicy::Next::Report:
        break;
    }
    watch.policy.Reported();
    Level level(watch);
    if (compared && compared->change == watch.policy.Latest()) watch.held = std::move(compared);
    sys.Guarded([&] {
      if (HWND head = sys.ClipboardViewer()) SendMessageA(head, WM_DRAWCLIPBOARD, 0, 0);
    });
  } while (watch.waiting);
}

}  // namespace platform
