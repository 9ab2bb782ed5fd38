#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ClipboardContents.h"
#include "platform/core/winapi/ClipboardPolicy.h"
#include "platform/core/winapi/Messages.h"
#include "platform/core/winapi/Picture.h"
#include "platform/core/winapi/ShellApi.h"

namespace platform {

class FormView;
class SystemQueries;
class TForm;
class TPopupMenu;

struct SaveDialogRequest {
  std::string title;       // empty: the backend's default
  std::string initialDir;  // empty: the backend's default
  std::string fileName;    // the starting name
  std::string defaultExt;  // without or with the leading "."
  std::string filter;      // "description|pattern|description|pattern..."
  int filterIndex = 1;
};

// Another program's top-level window.
struct ForeignWindow {
  HWND handle = 0;
  std::string className;
  std::string text;
};

// Folders that hold the program's own files in place of the executable's folder; an empty
// one means beside the executable.
struct ProgramFolders {
  std::string settings;  // the settings file
  std::string captures;  // the default capture file
};

// Everything that needs the operating system or a real screen. Three implementations: the
// simulated one for tests and benchmarks (platform/sim), the Qt one for Linux desktops
// (platform/qt) and the Win32 one for Windows (platform/win32).
class Backend {
 public:
  virtual ~Backend() = default;

  // Event loop. WaitForEvents handles native events and returns once something may have
  // happened (a native event, a Wake, a timer); it never spins.
  virtual void WaitForEvents() = 0;
  virtual void Wake() = 0;
  // While running, the timer posts WM_TIMER (wParam = id) to the window every interval.
  virtual void StartTimer(HWND window, UINT_PTR id, UINT milliseconds) = 0;
  virtual void StopTimer(HWND window, UINT_PTR id) = 0;

  // Clipboard. Changes are reported by the backend through ClipboardChanged().
  virtual ClipboardContents ReadClipboard() = 0;
  virtual bool ClipboardHasText() = 0;

  // Windows.
  virtual std::unique_ptr<FormView> CreateFormView(TForm& form) = 0;
  // The window that carries the program's task-bar button.
  virtual void SetApplicationWindowVisible(bool visible) = 0;
  virtual void ActivateForeignWindow(HWND window) = 0;
  virtual std::vector<ForeignWindow> ForeignWindows() = 0;
  // Modal; the title is the application's title.
  virtual void ShowErrorBox(const std::string& title, const std::string& message) = 0;
  // Modal; the chosen full path, or nothing when cancelled.
  virtual std::optional<std::string> ExecuteSaveDialog(const SaveDialogRequest& request) = 0;
  // Opens the menu at a screen point and returns; a chosen item is reported later through
  // TPopupMenu::ItemChosen by a posted command.
  virtual void PopupMenu(TPopupMenu& menu, TPoint at) = 0;
  virtual TPoint CursorPos() = 0;
  virtual bool KeyIsDown(int virtualKey) = 0;

  // Notification area; false when refused. The backend reports mouse actions through
  // NotifyIconMouse().
  virtual bool NotifyIcon(DWORD action, const NOTIFYICONDATAA& record, PictureRef picture) = 0;
  // The menu a notification area that draws menus itself shows for an added icon (null: none).
  // The backend follows the menu's later changes itself and forgets it when it is destroyed.
  virtual void NotifyIconMenu(HWND window, UINT id, TPopupMenu* menu) = 0;
  virtual void ShellOpen(const std::string& operation, const std::string& file,
                         const std::string& directory, int showCommand) = 0;

  // Named mutexes: 0 for none.
  virtual HANDLE OpenNamedMutex(const std::string& name) = 0;
  virtual HANDLE CreateNamedMutex(const std::string& name, bool& alreadyExisted) = 0;
  virtual void CloseNamedMutex(HANDLE mutex) = 0;

  // Both settled once at start-up: a replaced or removed executable changes neither.
  virtual std::string ExecutablePath() = 0;
  virtual ProgramFolders Folders() = 0;
  virtual SystemQueries& Queries() = 0;
};

// Called by a backend for each raw event of the clipboard as its desktop tells it: a new owner
// took the selection (owner != 0; a backend that cannot tell owners apart gives each offer a
// token of its own), or the selection became empty (its owner went away, or it was cleared).
// Times are the milliseconds the events carry; `mark` is what the backend can tell of the new
// owner. ClipboardPolicy (platform/core/winapi) decides which of them are copies.
void ClipboardOwnerChanged(ClipboardOwner owner, ClipboardTime time,
                           ClipboardOwnerMark mark = ClipboardOwnerMark::None);
void ClipboardEmptied(ClipboardTime time);
// Called by a backend from its loop after raw events, once for as many as came together: the
// changes so far that are copies make one WM_DRAWCLIPBOARD to the head of the clipboard viewer
// chain (after a read of the clipboard when a manager may be keeping it). Errors from handlers
// go to the application's error box. Notifications nest (a handler's dialog waits in a loop of
// its own) at most MaxClipboardNotificationNesting() deep; a change beyond that is sent, folded
// with those after it, once an inner one has returned. Called while a read of the clipboard
// waits for its owner, the report runs from the loop after that read.
void ClipboardChanged();
// Called by a backend on a mouse action over an added icon.
void NotifyIconMouse(HWND window, UINT id, UINT mouseMessage);
// Called by a backend that took in an add but could not show the icon after all: the icon is
// forgotten and its window told (NIN_REFUSED).
void NotifyIconRefused(HWND window, UINT id);

}  // namespace platform
