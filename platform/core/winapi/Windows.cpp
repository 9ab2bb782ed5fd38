/*
 * Offers the Win32 window calls on top of System and its backend. A handle is looked up among our
 * own windows first; where other programs' windows count too, the backend is asked next. Sending
 * runs the window's method at once on the caller's stack, while posting only queues the message
 * for the loop to send later. Raising and showing one of our windows is left to its owner object,
 * when it has one.
 */
#include "platform/core/winapi/Windows.h"

#include "platform/core/winapi/System.h"

namespace platform {

namespace {
std::string Truncated(const std::string& text, int maxCount) {
  if (maxCount <= 0) return {};
  // One place is kept for the terminator: with maxCount 5, "TApplication" gives "TApp", and with 1
  // the result is empty.
  return text.substr(0, static_cast<std::size_t>(maxCount - 1));
}
}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  return System::Current().AddWindow(WindowInfo{std::move(method), "TPUtilWindow", "", false});
}

void DeallocateHWnd(HWND window) {
  if (window != 0) System::Current().RemoveWindow(window);
}

bool IsWindow(HWND window) {
  return System::Current().FindWindow(window) != nullptr;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowInfo* info = System::Current().FindWindow(window);
  if (!info || !info->method) return 0;
  TMessage m{message, wParam, lParam, 0};
  // The method may destroy the window: keep our own copy while it runs.
  TWndMethod method = info->method;
  method(m);
  return m.Result;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handle 0 is accepted and queued. With WM_QUIT the loop takes it as the quit message; with
  // another message the later send finds no window and does nothing.
  if (window != 0 && !IsWindow(window)) return 0;
  System::Current().Post(window, message, wParam, lParam);
  return 1;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

void PostQuitMessage(int exitCode) {
  System::Current().Post(0, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

void EnumWindows(const TEnumWindowsProc& callback) {
  System& sys = System::Current();
  // OwnTopLevelWindows returns a copy, so the callback may add or remove windows; one removed
  // meanwhile is still passed on by its handle.
  for (HWND w : sys.OwnTopLevelWindows()) {
    if (!callback(w)) return;
  }
  for (const ForeignWindow& w : sys.GetBackend().ForeignWindows()) {
    if (!callback(w.handle)) return;
  }
}

std::string GetClassNameA(HWND window, int maxCount) {
  System& sys = System::Current();
  if (WindowInfo* info = sys.FindWindow(window)) return Truncated(info->className, maxCount);
  for (const ForeignWindow& w : sys.GetBackend().ForeignWindows()) {
    if (w.handle == window) return Truncated(w.className, maxCount);
  }
  return {};
}

std::string GetWindowTextA(HWND window, int maxCount) {
  System& sys = System::Current();
  if (WindowInfo* info = sys.FindWindow(window)) return Truncated(info->text, maxCount);
  for (const ForeignWindow& w : sys.GetBackend().ForeignWindows()) {
    if (w.handle == window) return Truncated(w.text, maxCount);
  }
  return {};
}

HWND GetLastActivePopup(HWND window) {
  WindowInfo* info = System::Current().FindWindow(window);
  return info && info->owner ? info->owner->LastActivePopup(window) : window;
}

BOOL SetForegroundWindow(HWND window) {
  System& sys = System::Current();
  if (WindowInfo* info = sys.FindWindow(window)) {
    if (info->owner) info->owner->BringOwnWindowToFront();
    return 1;
  }
  sys.GetBackend().ActivateForeignWindow(window);
  return 1;
}

BOOL ShowWindow(HWND window, int command) {
  WindowInfo* info = System::Current().FindWindow(window);
  if (!info) return 0;
  if (info->owner) info->owner->ShowOwnWindow(command != SW_HIDE);
  return 1;
}

BOOL GetCursorPos(TPoint& point) {
  point = System::Current().GetBackend().CursorPos();
  return 1;
}

short GetKeyState(int virtualKey) {
  // -32768 is the short with only its top bit set, so callers can test for a negative value.
  return System::Current().GetBackend().KeyIsDown(virtualKey) ? static_cast<short>(-32768) : 0;
}

}  // namespace platform
