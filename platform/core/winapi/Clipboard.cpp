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

void ClipboardChanged() {
  System& sys = System::Current();
  sys.Guarded([&] {
    if (HWND head = sys.ClipboardViewer()) SendMessageA(head, WM_DRAWCLIPBOARD, 0, 0);
  });
}

}  // namespace platform
