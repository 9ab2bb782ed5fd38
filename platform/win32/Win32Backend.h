#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/core/Backend.h"
#include "platform/core/SystemQueries.h"

namespace platform::win32 {

class MenuWatch;
class ShownIcons;
class Win32PopupMenu;

// The Windows backend: real windows, the real clipboard viewer chain, notification icon,
// named mutexes and shell. Native handles are kept as void* so that this header does not
// bring the system's headers (and their macros) to its users.
class Win32Backend : public Backend {
 public:
  explicit Win32Backend(std::unique_ptr<SystemQueries> queries);
  ~Win32Backend() override;

  void WaitForEvents() override;
  void Wake() override;
  void StartTimer(HWND window, UINT_PTR id, UINT milliseconds) override;
  void StopTimer(HWND window, UINT_PTR id) override;

  ClipboardContents ReadClipboard() override;
  bool ClipboardHasText() override;

  std::unique_ptr<FormView> CreateFormView(TForm& form) override;
  void SetApplicationWindowVisible(bool visible) override;
  void ActivateForeignWindow(HWND window) override;
  std::vector<ForeignWindow> ForeignWindows() override;
  void ShowErrorBox(const std::string& title, const std::string& message) override;
  std::optional<std::string> ExecuteSaveDialog(const SaveDialogRequest& request) override;
  void PopupMenu(TPopupMenu& menu, TPoint at) override;
  TPoint CursorPos() override;
  bool KeyIsDown(int virtualKey) override;

  bool NotifyIcon(DWORD action, const NOTIFYICONDATAA& record, PictureRef picture) override;
  // The notification area asks the icon's window for its menu; nothing to hand over.
  void NotifyIconMenu(HWND /*window*/, UINT /*id*/, TPopupMenu* /*menu*/) override {}
  void ShellOpen(const std::string& operation, const std::string& file,
                 const std::string& directory, int showCommand) override;

  HANDLE OpenNamedMutex(const std::string& name) override;
  HANDLE CreateNamedMutex(const std::string& name, bool& alreadyExisted) override;
  void CloseNamedMutex(HANDLE mutex) override;

  std::string ExecutablePath() override { return executablePath_; }
  // The program's files stay beside the executable, where the settings have always been.
  ProgramFolders Folders() override { return {}; }
  SystemQueries& Queries() override { return *queries_; }

  // A clipboard text longer than this reads as TooLarge, uncopied.
  std::size_t maxTextBytes = kMaxClipboardTextBytes;

  // Called from the hidden window's procedure.
  std::intptr_t HostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  void* ApplicationWindow();
  // The main form's window (the application window until there is one).
  void* MainWindow();
  // WM_CHANGECBCHAIN: a viewer leaves the chain; answered with the next viewer's answer.
  std::intptr_t AnswerChainChange(std::uintptr_t leaving, std::intptr_t next);
  void* IconFor(const PictureRef& picture);
  // While a dialog of the system's own runs its loop (the save dialog, the error box), the
  // program's posted messages are delivered from the wake message, and an end chosen meanwhile
  // closes those dialogs.
  void DeliverPostedInSystemDialog();
  bool Ending() const;
  // After the notification area starts afresh (Explorer restarted), it shows no icon: every
  // icon the program shows is added again, as last set; those it refuses (it may announce
  // itself before it takes icons) are offered again on a timer until `iconRetryUntil_`.
  void AddIconsAgain();

  std::unique_ptr<SystemQueries> queries_;
  std::string executablePath_;  // read once, when the backend is made
  void* host_ = nullptr;
  void* appWindow_ = nullptr;  // "TApplication", titled after the executable
  void* nextViewer_ = nullptr;
  DWORD joinSequence_ = 0;
  DWORD toldSequence_ = 0;  // the clipboard's sequence number at the change told last
  // Native timer ids and what each posts.
  std::map<UINT_PTR, std::pair<HWND, UINT_PTR>> timers_;
  UINT_PTR nextTimer_ = 1;
  // Icons the notification area shows: the program's (window, id) and the native id.
  std::map<std::pair<HWND, UINT>, UINT> iconIds_;
  UINT nextIconId_ = 1;
  DWORD iconRetryUntil_ = 0;  // the system's tick until which refused icons are offered again
  std::map<const Picture*, void*> iconHandles_;
  int systemDialogs_ = 0;  // the system's own dialogs open now
  std::unique_ptr<ShownIcons> shownIcons_;
  std::unique_ptr<MenuWatch> menuWatch_;
  const Win32PopupMenu* openMenu_ = nullptr;  // while its menu is open
};

// The session's end, for every top-level window of the program: WM_QUERYENDSESSION is answered
// yes; a WM_ENDSESSION that ends the session ends the program before it returns (the forms are
// destroyed, their destroy handlers writing the settings, and the process exits), since the
// system may end the process at any moment after the answer. True when `message` was one of
// the two; `result` is then the answer.
bool AnswerSessionEnd(unsigned message, std::uintptr_t wParam, std::intptr_t& result);

}  // namespace platform::win32
