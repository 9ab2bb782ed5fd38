#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/Backend.h"
#include "platform/core/SystemQueries.h"

class QObject;
class QTimer;
class QTranslator;

namespace platform::linux_services {
class LockFileMutex;
class X11ApplicationWindow;
class X11Windows;
}  // namespace platform::linux_services

namespace platform::qt {

class ActivationFilter;
class EventPump;
class ModalStack;
class QtX11Clipboard;
class QtDialogs;
class QtPopupMenu;
class PosixSignalWatcher;
class QtTray;
class QtWaylandClipboard;

// The Linux desktop backend: Qt 6 widgets on X11, or on Wayland when the compositor offers
// clipboard control. Needs a QApplication for its whole life.
class QtBackend : public Backend {
 public:
  struct Options {
    // How long an icon's add waits for a notification area to appear (0: refused at once).
    std::chrono::milliseconds trayHostWait{60000};
    // End the program on SIGTERM, SIGINT and SIGHUP (one backend per process may), and also
    // when a library ends the process under it: the toolkit and Xlib exit the process when
    // the display connection breaks.
    bool handleSignals = true;
    // Watch and read the X11 clipboard (needs an X display).
    bool useX11Clipboard = true;
    // Watch and read the clipboard of a Wayland session instead (needs clipboard control).
    bool useWaylandClipboard = false;
    // The program's own files, as the entry settled them at start-up. An empty path is read
    // once when the backend is made (and stays empty when it cannot be read).
    std::string executablePath;
    ProgramFolders folders;
  };

  explicit QtBackend(std::unique_ptr<SystemQueries> queries);
  QtBackend(std::unique_ptr<SystemQueries> queries, Options options);
  ~QtBackend() override;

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
  void NotifyIconMenu(HWND window, UINT id, TPopupMenu* menu) override;
  void ShellOpen(const std::string& operation, const std::string& file,
                 const std::string& directory, int showCommand) override;

  HANDLE OpenNamedMutex(const std::string& name) override;
  HANDLE CreateNamedMutex(const std::string& name, bool& alreadyExisted) override;
  void CloseNamedMutex(HANDLE mutex) override;

  std::string ExecutablePath() override { return options_.executablePath; }
  ProgramFolders Folders() override { return options_.folders; }
  SystemQueries& Queries() override { return *queries_; }

  // For tests.
  EventPump& Pump() { return *pump_; }
  QtTray& Tray() { return *tray_; }
  QtPopupMenu& Menus() { return *menus_; }
  // True once the program was told to end from outside (a signal, the session).
  bool EndRequested() const { return endRequested_; }

  // The display connection broke, and Qt or Xlib is about to end the process without the
  // program's own end: the program ends now (the settings are written, no box is shown) and
  // the process exits with 1. Another thread hands this to the main thread and waits.
  static void EndForLostDisplay();

 private:
  void RequestEnd();
  void AfterPass();
  // Told to end (terminated, or the quit taken): dialogs opened from now on belong to the end.
  bool Ending() const;
  // Keeps the application window on the display in step with the application object.
  void UpdateApplicationWindow();
  // Another instance asked the program to come to the front.
  void ComeForward();
  // Run by exit(): a process that exits while this backend's program runs is ending under it.
  static void EndAtExit();
  linux_services::X11Windows* Windows();

  std::unique_ptr<SystemQueries> queries_;
  Options options_;
  std::unique_ptr<EventPump> pump_;
  std::unique_ptr<QTranslator> translator_;
  std::unique_ptr<ModalStack> modals_;
  std::unique_ptr<QtDialogs> dialogs_;
  std::unique_ptr<QtTray> tray_;
  std::unique_ptr<QtPopupMenu> menus_;
  std::unique_ptr<QtX11Clipboard> clipboard_;
  std::unique_ptr<QtWaylandClipboard> waylandClipboard_;
  std::unique_ptr<PosixSignalWatcher> signals_;
  std::unique_ptr<QObject> quitFilter_;
  std::map<std::pair<HWND, UINT_PTR>, std::unique_ptr<QTimer>> timers_;
  // Open mutex handles: a held lock, or (opened while another holds it) nothing.
  std::map<HANDLE, std::unique_ptr<linux_services::LockFileMutex>> mutexes_;
  HANDLE nextMutex_ = 0x100;
  std::unique_ptr<linux_services::X11Windows> windows_;
  std::unique_ptr<linux_services::X11ApplicationWindow> applicationWindow_;
  std::unique_ptr<ActivationFilter> activationFilter_;
  bool windowsTried_ = false;
  bool endRequested_ = false;
};

}  // namespace platform::qt
