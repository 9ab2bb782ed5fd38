#include "platform/core/winapi/Windows.h"

#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"

namespace platform {

namespace {
std::string Truncated(const std::string& text, int maxCount) {
  if (maxCount <= 0) return {};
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
  // Our own application window's most recent popup is a visible modal form, if any.
  System& sys = System::Current();
  TApplication* app = sys.Application();
  if (app && window == app->Handle()) {
    HWND popup = window;
    for (HWND w : sys.OwnTopLevelWindows()) {
      WindowInfo* info = sys.FindWindow(w);
      if (info->form && info->form->Visible() && info->form->Modal()) popup = w;
    }
    return popup;
  }
  return window;
}

BOOL SetForegroundWindow(HWND window) {
  System& sys = System::Current();
  if (WindowInfo* info = sys.FindWindow(window)) {
    if (info->form) {
      info->form->BringToFront();
    } else if (sys.Application() && window == sys.Application()->Handle()) {
      if (TForm* main = sys.Application()->MainForm(); main && main->Visible()) {
        main->BringToFront();
      }
    }
    return 1;
  }
  sys.GetBackend().ActivateForeignWindow(window);
  return 1;
}

BOOL ShowWindow(HWND window, int command) {
  System& sys = System::Current();
  WindowInfo* info = sys.FindWindow(window);
  if (!info) return 0;
  if (info->form) {
    info->form->SetVisible(command != SW_HIDE);
  } else if (sys.Application() && window == sys.Application()->Handle()) {
    sys.GetBackend().SetApplicationWindowVisible(command != SW_HIDE);
  }
  return 1;
}

BOOL GetCursorPos(TPoint& point) {
  point = System::Current().GetBackend().CursorPos();
  return 1;
}

short GetKeyState(int virtualKey) {
  return System::Current().GetBackend().KeyIsDown(virtualKey) ? static_cast<short>(-32768) : 0;
}

}  // namespace platform
