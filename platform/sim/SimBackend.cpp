#include "platform/sim/SimBackend.h"

#include "platform/core/FormView.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/vcl/StdCtrls.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform::sim {

namespace {

class SimFormView : public FormView {
 public:
  // The paint of a shown form comes from the loop, after OnShow, as on a real desktop: a
  // hidden window of the view's own receives it.
  SimFormView(SimBackend& backend, TForm& form)
      : backend_(backend),
        form_(form),
        painter_(System::Current().AddWindow(WindowInfo{[this](TMessage&) {
                                                          if (form_.Visible()) form_.Painted();
                                                        },
                                                        "SimPaint", "", false})) {}
  ~SimFormView() override {
    if (System::Installed()) System::Current().RemoveWindow(painter_);
  }
  SimFormView(const SimFormView&) = delete;
  SimFormView& operator=(const SimFormView&) = delete;
  void SetVisible(bool visible) override {
    backend_.windowLog.push_back((visible ? "show " : "hide ") + form_.Name());
    if (visible) PostMessageA(painter_, WM_USER, 0, 0);
  }
  void BringToFront() override { backend_.windowLog.push_back("front " + form_.Name()); }
  void SetEnabled(bool enabled) override {
    backend_.windowLog.push_back((enabled ? "enable " : "disable ") + form_.Name());
  }
  void Changed(const TComponent&) override {}

 private:
  SimBackend& backend_;
  TForm& form_;
  HWND painter_;
};

}  // namespace

SimBackend::SimBackend() : queries(std::make_unique<SimSystemQueries>()) {}
SimBackend::~SimBackend() = default;

void SimBackend::SetClipboard(ClipboardContents contents, bool notify) {
  clipboard_ = std::move(contents);
  if (clipboard_.state != ClipboardContents::State::Text) clipboard_.text.clear();
  if (!notify) return;
  constexpr ClipboardOwner kCopier = 1;
  ClipboardOwnerChanged(kCopier, static_cast<ClipboardTime>(now));
  ClipboardChanged();
}

void SimBackend::TakeClipboard(ClipboardOwner owner, ClipboardTime time, ClipboardContents contents,
                               bool report, ClipboardOwnerMark mark) {
  clipboard_ = std::move(contents);
  if (clipboard_.state != ClipboardContents::State::Text) clipboard_.text.clear();
  ClipboardOwnerChanged(owner, time, mark);
  if (report) ClipboardChanged();
}

void SimBackend::EmptyClipboard(ClipboardTime time, bool report) {
  clipboard_ = ClipboardContents::NoText();
  ClipboardEmptied(time);
  if (report) ClipboardChanged();
}

ClipboardContents SimBackend::ReadClipboard() {
  ++clipboardReads;
  if (clipboardHeld_) return ClipboardContents::Unreadable();
  ClipboardContents answer = clipboard_;
  // The clipboard's text ends at its first NUL.
  if (auto nul = answer.text.find('\0'); nul != std::string::npos) answer.text.resize(nul);
  return answer;
}

void SimBackend::AnswerSaveDialog(std::optional<std::string> path,
                                  std::function<void()> whileOpen) {
  saveAnswers_.push_back({std::move(path), std::move(whileOpen)});
}

TForm* SimBackend::TopModalForm() const {
  TForm* top = nullptr;
  System& sys = System::Current();
  for (HWND w : sys.OwnTopLevelWindows()) {
    WindowInfo* info = sys.FindWindow(w);
    if (info->form && info->form->Visible() && info->form->Modal()) top = info->form;
  }
  return top;
}

void SimBackend::ClickButton(TForm& form, const std::string& buttonName) {
  auto* button = dynamic_cast<TButton*>(form.FindComponent(buttonName));
  if (!button) throw SimIdle{"no button " + buttonName + " on " + form.Name()};
  button->UserClick();
}

void SimBackend::CloseBox(TForm& form) {
  form.UserClose();
}

void SimBackend::Mouse(HWND window, UINT id, UINT mouseMessage) {
  NotifyIconMouse(window, id, mouseMessage);
}

void SimBackend::ChooseMenuItem(TPopupMenu& menu, const TMenuItem& item) {
  menu.ItemChosen(item);
}

void SimBackend::AdvanceTime(unsigned milliseconds) {
  const unsigned long long until = now + milliseconds;
  while (true) {
    // The earliest due timer fires next, so ticks of several timers interleave in time order.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == timers_.end()) break;
    now = next->second.due;
    next->second.due += next->second.milliseconds;
    PostMessageA(next->first.first, WM_TIMER, next->first.second, 0);
    System::Current().ProcessPosted();
  }
  now = until;
}

void SimBackend::WaitForEvents() {
  if (script_.empty()) throw SimIdle{"the program waits, and the test scripted nothing more"};
  auto step = std::move(script_.front());
  script_.pop_front();
  step();
}

void SimBackend::StartTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  timers_[{window, id}] = Timer{milliseconds, now + milliseconds};
}

void SimBackend::StopTimer(HWND window, UINT_PTR id) {
  timers_.erase({window, id});
}

std::unique_ptr<FormView> SimBackend::CreateFormView(TForm& form) {
  return std::make_unique<SimFormView>(*this, form);
}

void SimBackend::ShowErrorBox(const std::string& title, const std::string& message) {
  std::vector<std::string> enabled;
  System& sys = System::Current();
  for (HWND w : sys.OwnTopLevelWindows()) {
    WindowInfo* info = sys.FindWindow(w);
    if (info->form && info->form->Enabled()) enabled.push_back(info->form->Name());
  }
  errorBoxes.push_back({title, message, std::move(enabled)});
}

std::optional<std::string> SimBackend::ExecuteSaveDialog(const SaveDialogRequest& request) {
  saveDialogs.push_back(request);
  if (saveAnswers_.empty()) throw SimIdle{"a save dialog opened, and the test gave no answer"};
  SaveAnswer answer = std::move(saveAnswers_.front());
  saveAnswers_.pop_front();
  if (answer.whileOpen) answer.whileOpen();
  return answer.path;
}

void SimBackend::PopupMenu(TPopupMenu& menu, TPoint at) {
  popups.push_back({&menu, at});
}

bool SimBackend::NotifyIcon(DWORD action, const NOTIFYICONDATAA& record, PictureRef picture) {
  bool accepted = notifyAreaAvailable && refuseNextNotifyCalls == 0;
  if (refuseNextNotifyCalls > 0) --refuseNextNotifyCalls;
  notifyCalls.push_back({action, record, std::move(picture), accepted});
  return accepted;
}

void SimBackend::ShellOpen(const std::string& operation, const std::string& file,
                           const std::string& directory, int showCommand) {
  shellOpens.push_back({operation, file, directory, showCommand});
}

HANDLE SimBackend::OpenNamedMutex(const std::string& name) {
  mutexLog.push_back("open " + name);
  bool ours = false;
  for (const auto& [handle, held] : ourMutexes) ours = ours || held == name;
  if (!heldByOthers.count(name) && !ours) return 0;
  HANDLE handle = ++nextMutex_;
  ourMutexes[handle] = name;
  return handle;
}

HANDLE SimBackend::CreateNamedMutex(const std::string& name, bool& alreadyExisted) {
  mutexLog.push_back("create " + name);
  alreadyExisted = heldByOthers.count(name) != 0;
  for (const auto& [handle, held] : ourMutexes) alreadyExisted = alreadyExisted || held == name;
  HANDLE handle = ++nextMutex_;
  ourMutexes[handle] = name;
  return handle;
}

void SimBackend::CloseNamedMutex(HANDLE mutex) {
  auto it = ourMutexes.find(mutex);
  if (it == ourMutexes.end()) return;
  mutexLog.push_back("close " + it->second);
  ourMutexes.erase(it);
}

}  // namespace platform::sim
