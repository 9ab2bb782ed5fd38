#pragma once

#include <deque>
#include <exception>
#include <string>

#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/Messages.h"
#include "platform/core/winapi/System.h"

namespace platform {

// The application object: owns the forms, runs the message loop, shows errors.
class TApplication : public TComponent, private WindowOwner, private ApplicationHooks {
 public:
  TApplication();
  ~TApplication() override;

  // Runs the registered start-up hook, if any.
  void Initialize();
  // Creates a form owned by the application; `reference` designates it as soon as the
  // object exists, before its description is read. The first form becomes the main form.
  template <class T>
  T& CreateForm(T*& reference) {
    T& form = Make<T>(*this);
    reference = &form;
    if (!mainForm_) mainForm_ = &form;
    try {
      form.Create();
    } catch (...) {
      if (mainForm_ == &form) mainForm_ = nullptr;
      reference = nullptr;
      DestroyComponent(&form);
      throw;
    }
    return form;
  }
  // Shows the main form (unless ShowMainForm was cleared) and dispatches messages until
  // the application is terminated.
  void Run();
  // Posts the quit message; the loop ends when it takes it.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Ends the program from a place to which the loop never returns (the process is exiting
  // underneath it): marks it terminated and destroys its forms now, so that their destroy
  // handlers run as at a normal end.
  void EndNow();

  bool ShowMainForm = true;
  // What the process returns once the program has ended.
  int ExitCode = 0;
  TForm* MainForm() const { return mainForm_; }
  // The application's own hidden top-level window (class "TApplication", text = Title).
  HWND Handle() const { return handle_; }
  std::string ExeName() const;
  // The executable's file name up to its first ".", every letter after the first in lower
  // case.
  std::string Title() const;

  // The error box: error icon, the title as caption, the message with a full stop added
  // when its last character sorts after ".". One box at a time: an error raised while a box is
  // shown (its loop keeps the icon and the clipboard live) is shown after it, in order, and a
  // message that is shown or waiting already is not shown again.
  void HandleException(const std::exception& error);

  void Notification(TComponent* component, TOperation operation) override;

 private:
  void QuitMessageTaken() override;
  void ShowException(const std::exception& error) override;
  // The application's window: shown and hidden on the desktop's task list, raised through
  // its main form, its popup the most recent visible modal form.
  void ShowOwnWindow(bool visible) override;
  void BringOwnWindowToFront() override;
  HWND LastActivePopup(HWND window) override;

  HWND handle_ = 0;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool showingError_ = false;
  std::string shownError_;
  std::deque<std::string> waitingErrors_;
};

// The application object of the installed system; the second form throws when there is none.
TApplication* InstalledApplication();
TApplication& Application();

}  // namespace platform
