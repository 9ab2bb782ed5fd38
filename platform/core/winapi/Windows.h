#pragma once

#include <string>

#include "platform/core/winapi/Messages.h"

namespace platform {

// Hidden windows whose messages go to a method, on the user-interface thread.
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND window);
bool IsWindow(HWND window);

// Synchronous delivery; a window that does not exist (or is not ours) answers 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queued delivery through the message loop.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Top-level windows: ours (the application window and forms) and other programs'.
using TEnumWindowsProc = std::function<bool(HWND window)>;  // false stops
void EnumWindows(const TEnumWindowsProc& callback);
// At most maxCount - 1 bytes, as a buffer of maxCount with its terminator would hold.
std::string GetClassNameA(HWND window, int maxCount);
std::string GetWindowTextA(HWND window, int maxCount);
HWND GetLastActivePopup(HWND window);
BOOL SetForegroundWindow(HWND window);
BOOL ShowWindow(HWND window, int command);

BOOL GetCursorPos(TPoint& point);
// High bit set (negative result) when the key or button is down.
short GetKeyState(int virtualKey);

}  // namespace platform
