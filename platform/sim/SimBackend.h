#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Backend.h"
#include "platform/core/SystemQueries.h"
#include "platform/sim/SimSystemQueries.h"

namespace platform {
class TForm;
class TMenuItem;
}  // namespace platform

namespace platform::sim {

// Thrown when the simulated loop must wait but the test scripted nothing more: a test
// that forgot to answer a dialog fails instead of hanging. Not an application error.
struct SimIdle {
  std::string where;
};

// A deterministic, scriptable backend. Everything the program asks of the system is
// recorded; everything the user or other programs would do is a scripted step.
class SimBackend : public Backend {
 public:
  SimBackend();
  ~SimBackend() override;

  // --- Script: each WaitForEvents with nothing queued runs the next step.
  void Then(std::function<void()> step) { script_.push_back(std::move(step)); }
  bool ScriptDone() const { return script_.empty(); }

  // --- Clipboard (another program changes it; the viewer chain is told at once). Each change
  // comes from the same owner, so the change policy counts every one as a copy.
  void SetClipboard(ClipboardContents contents, bool notify = true);
  // A desktop's raw events, as recorded there, for the change policy: `owner` takes the
  // selection with `contents` at `time`, or the selection is emptied. With `report`, the
  // backend's loop reports at once; without, the event waits to be folded with the next one.
  // `mark` is what the desktop's backend tells of the owner.
  void TakeClipboard(ClipboardOwner owner, ClipboardTime time, ClipboardContents contents,
                     bool report = true, ClipboardOwnerMark mark = ClipboardOwnerMark::None);
  void EmptyClipboard(ClipboardTime time, bool report = true);
  void SetClipboardText(std::string text) {
    SetClipboard(ClipboardContents::Text(std::move(text)));
  }
  void SetClipboardNonText() { SetClipboard(ClipboardContents::NoText()); }
  // Another program holds the clipboard open, with no change: what it offers is still seen,
  // but reading it fails until the program lets go.
  void HoldClipboardOpen(bool held) { clipboardHeld_ = held; }
  const ClipboardContents& Clipboard() const { return clipboard_; }
  int clipboardReads = 0;

  // --- Dialogs. Answers are taken in order; `whileOpen` runs inside the dialog's wait.
  void AnswerSaveDialog(std::optional<std::string> path, std::function<void()> whileOpen = {});
  std::vector<SaveDialogRequest> saveDialogs;
  struct ErrorBox {
    std::string title;
    std::string message;
    std::vector<std::string> enabledForms;  // forms that took input while the box was open
  };
  std::vector<ErrorBox> errorBoxes;
  // Runs once inside the next error box's wait, as the icon or a copy would.
  std::function<void()> whileErrorBoxOpen;

  // --- Forms: the visible ones, and what happened to them.
  std::vector<std::string> windowLog;  // "show <Name>", "hide <Name>", "front <Name>"
  TForm* TopModalForm() const;
  // Presses the named button of the form (a user's click).
  void ClickButton(TForm& form, const std::string& buttonName);
  void CloseBox(TForm& form);
  bool applicationWindowVisible = true;
  std::vector<HWND> foreignActivations;

  // --- Shell.
  struct ShellOpenCall {
    std::string operation, file, directory;
    int show = 0;
  };
  std::vector<ShellOpenCall> shellOpens;

  // --- Notification area.
  struct NotifyCall {
    DWORD action = 0;
    NOTIFYICONDATAA record;
    PictureRef picture;
    bool accepted = false;
  };
  std::vector<NotifyCall> notifyCalls;
  bool notifyAreaAvailable = true;
  int refuseNextNotifyCalls = 0;
  // The menu each icon offers to a notification area that draws menus itself.
  std::map<std::pair<HWND, UINT>, TPopupMenu*> notifyMenus;
  // A mouse action over an icon, as the shell would report it.
  void Mouse(HWND window, UINT id, UINT mouseMessage);
  TPoint cursor{600, 740};
  std::set<int> keysDown;
  struct PopupCall {
    TPopupMenu* menu;
    TPoint at;
  };
  std::vector<PopupCall> popups;
  // The user picks an item of the menu that is open.
  void ChooseMenuItem(TPopupMenu& menu, const TMenuItem& item);

  // --- Named mutexes: names other processes hold, and ours.
  std::set<std::string> heldByOthers;
  std::map<HANDLE, std::string> ourMutexes;
  std::vector<std::string> mutexLog;  // "open <name>", "create <name>", "close <name>"

  // --- Other programs' top-level windows.
  std::vector<ForeignWindow> foreignWindows;

  // --- Timers on a virtual clock.
  void AdvanceTime(unsigned milliseconds);
  unsigned long long now = 0;

  std::string executablePath = "/opt/quillnest/quillnest";
  ProgramFolders folders;  // beside the executable unless a test says otherwise

  // Backend
  void WaitForEvents() override;
  void Wake() override {}
  void StartTimer(HWND window, UINT_PTR id, UINT milliseconds) override;
  void StopTimer(HWND window, UINT_PTR id) override;
  ClipboardContents ReadClipboard() override;
  bool ClipboardHasText() override { return clipboard_.OffersText(); }
  std::unique_ptr<FormView> CreateFormView(TForm& form) override;
  void SetApplicationWindowVisible(bool visible) override { applicationWindowVisible = visible; }
  void ActivateForeignWindow(HWND window) override { foreignActivations.push_back(window); }
  std::vector<ForeignWindow> ForeignWindows() override { return foreignWindows; }
  void ShowErrorBox(const std::string& title, const std::string& message) override;
  std::optional<std::string> ExecuteSaveDialog(const SaveDialogRequest& request) override;
  void PopupMenu(TPopupMenu& menu, TPoint at) override;
  TPoint CursorPos() override { return cursor; }
  bool KeyIsDown(int virtualKey) override { return keysDown.count(virtualKey) != 0; }
  bool NotifyIcon(DWORD action, const NOTIFYICONDATAA& record, PictureRef picture) override;
  void NotifyIconMenu(HWND window, UINT id, TPopupMenu* menu) override {
    notifyMenus[{window, id}] = menu;
  }
  void ShellOpen(const std::string& operation, const std::string& file,
                 const std::string& directory, int showCommand) override;
  HANDLE OpenNamedMutex(const std::string& name) override;
  HANDLE CreateNamedMutex(const std::string& name, bool& alreadyExisted) override;
  void CloseNamedMutex(HANDLE mutex) override;
  std::string ExecutablePath() override { return executablePath; }
  ProgramFolders Folders() override { return folders; }
  SystemQueries& Queries() override { return *queries; }
  // Answers of the system queries; replaceable by tests.
  std::unique_ptr<SystemQueries> queries;
  // The simulated answers, while `queries` holds them.
  SimSystemQueries& SimQueries() { return dynamic_cast<SimSystemQueries&>(*queries); }

 private:
  struct SaveAnswer {
    std::optional<std::string> path;
    std::function<void()> whileOpen;
  };
  struct Timer {
    UINT milliseconds;
    unsigned long long due;
  };
  std::deque<std::function<void()>> script_;
  ClipboardContents clipboard_;
  bool clipboardHeld_ = false;
  std::deque<SaveAnswer> saveAnswers_;
  std::map<std::pair<HWND, UINT_PTR>, Timer> timers_;
  HANDLE nextMutex_ = 0x100;
};

}  // namespace platform::sim
