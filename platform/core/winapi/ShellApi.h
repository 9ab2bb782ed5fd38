#pragma once

#include <string>

#include "platform/core/winapi/Messages.h"

namespace platform {

class TPopupMenu;

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;
// The callback's lParam when the notification area gives up an icon it had taken in while
// waiting for a host to show it: none came in time. The icon is then unknown to it.
inline constexpr UINT NIN_REFUSED = 0x0480;

// The notification-area icon record; cbSize holds the classic 88-byte size.
struct NOTIFYICONDATAA {
  DWORD cbSize = 0;
  HWND hWnd = 0;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = 0;
  char szTip[64] = {};
};

// Adds, modifies or deletes an icon; false when the notification area refuses (a second
// add of the same window and id, a modify or delete of an unknown one, no notification
// area). Mouse actions on an added icon post uCallbackMessage to hWnd with
// wParam = uID and lParam = the mouse message.
BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATAA& data);

// The menu a notification area that shows menus itself (rather than asking the icon's window)
// offers for an added icon; null for none. Ignored for an icon the area does not know.
void Shell_NotifyIconMenu(HWND window, UINT id, TPopupMenu* menu);

// Opens a document with its associated program; the result is above 32 on success.
std::intptr_t ShellExecuteA(HWND window, const std::string& operation, const std::string& file,
                            const std::string& parameters, const std::string& directory,
                            int showCommand);

}  // namespace platform
