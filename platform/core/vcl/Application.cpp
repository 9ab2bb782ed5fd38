/*
 * Ties the application object to the current System: it registers itself there when built, runs
 * the message loop, and shows errors one box at a time. Run's loop watches terminated_, which
 * QuitMessageTaken and EndNow set. An error raised while a box is up comes back into
 * HandleException, which only queues it for the outer call to show. InstalledApplication finds the
 * object through the system's slot, and Application throws when that slot is empty.
 */
#include "platform/core/vcl/Application.h"

#include <algorithm>
#include <cctype>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/TaskWindowsDisabled.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

namespace {
// The installed system's application object, if one exists.
struct ApplicationSlot {
  TApplication* application = nullptr;
};
}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  System& sys = System::Current();
  sys.Unit<ApplicationSlot>().application = this;
  sys.SetApplication(this);
  handle_ = sys.AddWindow(WindowInfo{
      [this](TMessage& m) { m.Result = DefWindowProcA(handle_, m.Msg, m.WParam, m.LParam); },
      "TApplication", "", true, nullptr, this});
  if (WindowInfo* info = sys.FindWindow(handle_)) info->text = Title();
}

TApplication::~TApplication() {
  // The forms go while the application is whole: their destroy handlers may use it.
  TComponent::BeforeDestruction();
  mainForm_ = nullptr;
  // The system may have gone first; then there is no window or slot left to give back.
  if (System::Installed()) {
    System& sys = System::Current();
    sys.RemoveWindow(handle_);
    // Another application object may have taken the slot since, and its registration must stay.
    if (sys.Unit<ApplicationSlot>().application == this) {
      sys.Unit<ApplicationSlot>().application = nullptr;
      sys.SetApplication(nullptr);
    }
  }
}

void TApplication::Initialize() {}

void TApplication::EndNow() {
  // Set first, so that destroy handlers run by the next line already see Terminated() as true.
  terminated_ = true;
  DestroyComponents();
}

void TApplication::Run() {
  if (mainForm_ && ShowMainForm) mainForm_->Show();
  System::Current().RunUntil([this] { return terminated_; });
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}

std::string TApplication::ExeName() const {
  return System::Current().GetBackend().ExecutablePath();
}

std::string TApplication::Title() const {
  std::string name = ExtractFileName(ExeName());
  // Without a "." the search gives npos and the whole name is kept. "MYTOOL.v2.exe" becomes
  // "Mytool".
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

void TApplication::HandleException(const std::exception& error) {
  std::string text = ErrorBoxText(error.what());
  // True while a box is open further up the stack, when a handler dispatched by the box's loop has
  // failed.
  if (showingError_) {
    // Twenty failing copies in a row are one box, not twenty stacked ones.
    if (text != shownError_ &&
        std::find(waitingErrors_.begin(), waitingErrors_.end(), text) == waitingErrors_.end()) {
      waitingErrors_.push_back(std::move(text));
    }
    return;
  }
  // Resets the state however the loop below ends. If ShowErrorBox threw and the flag stayed set,
  // later errors would be queued and never shown.
  struct Showing {
    TApplication& app;
    explicit Showing(TApplication& a) : app(a) { app.showingError_ = true; }
    ~Showing() {
      app.showingError_ = false;
      app.shownError_.clear();
      app.waitingErrors_.clear();
    }
  } showing(*this);
  for (;;) {
    // Kept for the comparison above. If B, A and B are raised during A's box, one B is left
    // waiting.
    shownError_ = text;
    {
      // Ends with each box, so the forms it disabled are enabled again before the queue is looked
      // at.
      const TaskWindowsDisabled others;
      System::Current().GetBackend().ShowErrorBox(Title(), shownError_);
    }
    if (waitingErrors_.empty()) return;
    text = std::move(waitingErrors_.front());
    waitingErrors_.pop_front();
  }
}

void TApplication::QuitMessageTaken() {
  terminated_ = true;
}

void TApplication::ShowException(const std::exception& error) {
  HandleException(error);
}

void TApplication::ShowOwnWindow(bool visible) {
  System::Current().GetBackend().SetApplicationWindowVisible(visible);
}

void TApplication::BringOwnWindowToFront() {
  if (mainForm_ && mainForm_->Visible()) mainForm_->BringToFront();
}

HWND TApplication::LastActivePopup(HWND window) {
  // The most recent visible modal form, if any.
  System& sys = System::Current();
  // Stays the answer when no modal form is visible. Otherwise the last match wins, so the result
  // rests on the order in which OwnTopLevelWindows lists the windows.
  HWND popup = window;
  for (HWND w : sys.OwnTopLevelWindows()) {
    WindowInfo* info = sys.FindWindow(w);
    if (info->form && info->form->Visible() && info->form->Modal()) popup = w;
  }
  return popup;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  // Drops the pointer once the main form is reported as going, so that later uses do not reach a
  // destroyed object.
  if (operation == TOperation::opRemove && component == mainForm_) mainForm_ = nullptr;
  TComponent::Notification(component, operation);
}

TApplication* InstalledApplication() {
  return System::Current().Unit<ApplicationSlot>().application;
}

TApplication& Application() {
  TApplication* app = InstalledApplication();
  if (!app) throw Exception("no application object");
  return *app;
}

}  // namespace platform
