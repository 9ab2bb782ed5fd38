#include "platform/core/winapi/Clipboard.h"

#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

bool TClipboard::HasFormat(UINT format) const {
  return format == CF_TEXT && System::Current().GetBackend().ClipboardHasText();
}

std::string TClipboard::AsText() const {
  return Contents().text;
}

ClipboardContents TClipboard::Contents() const {
  return System::Current().GetBackend().ReadClipboard();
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

namespace {

// Notifications run inside the dialogs of the ones before (a confirmation, a save dialog, an
// error box), so each copy while a dialog waits would open one more, without end. Past this
// depth a change waits, folded with any that follow, until a notification in progress is done.
constexpr int kMaxNotificationNesting = 3;

struct ClipboardNotifications {
  int depth = 0;
  bool waiting = false;
};

}  // namespace

void ClipboardChanged() {
  System& sys = System::Current();
  auto& notifications = sys.Unit<ClipboardNotifications>();
  if (notifications.depth >= kMaxNotificationNesting) {
    notifications.waiting = true;
    return;
  }
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(++d) {}
    ~Level() { --depth; }
  };
  do {
    notifications.waiting = false;
    Level level(notifications.depth);
    sys.Guarded([&] {
      if (HWND head = sys.ClipboardViewer()) SendMessageA(head, WM_DRAWCLIPBOARD, 0, 0);
    });
  } while (notifications.waiting);
}

}  // namespace platform
