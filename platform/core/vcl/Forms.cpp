/*
 * Carries a form from creation to destruction: each form registers a window whose messages arrive
 * in WndProc, and gets a view when it is first needed. Setters store the new value first and then
 * tell the view, if there is one. ShowModal disables the other forms through TaskWindowsDisabled
 * and runs a nested message loop until modalResult_ is set, which Close does for a modal form.
 * Create and BeforeDestruction run the form's own handlers under the system's Guarded.
 */
#include "platform/core/vcl/Forms.h"

#include <algorithm>

#include "platform/core/FormView.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Controls.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/StdCtrls.h"
#include "platform/core/vcl/TaskWindowsDisabled.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

namespace {

// The application's task-bar button is shown whenever any of its forms is, and only then.
void ShowTaskBarButtonWithForms() {
  TApplication* app = InstalledApplication();
  if (!app) return;
  System& sys = System::Current();
  // Counts what Visible() says now, so callers must update visible_ before they call.
  bool anyVisible = false;
  for (HWND window : sys.OwnTopLevelWindows()) {
    const WindowInfo* info = sys.FindWindow(window);
    if (info && info->form && info->form->Visible()) anyVisible = true;
  }
  ShowWindow(app->Handle(), anyVisible ? SW_SHOW : SW_HIDE);
}

}  // namespace

TForm::TForm(TComponent* owner) : TComponent(owner) {
  // The handler captures `this`, so the window must not outlive the form; the destructor removes
  // it.
  handle_ = System::Current().AddWindow(
      WindowInfo{[this](TMessage& m) { WndProc(m); }, "TForm", "", true, this, this});
}

TForm::~TForm() {
  if (System::Installed()) System::Current().RemoveWindow(handle_);
}

void TForm::Create() {
  System& sys = System::Current();
  if (WindowInfo* info = sys.FindWindow(handle_)) info->className = ClassName();
  if (const ComponentDesc* description = Description()) {
    Reader reader(*this);
    reader.Read(*description);
  }
  // Set only after the description has been read. If reading throws, BeforeDestruction finds it
  // false and does not run OnDestroy for a form whose OnCreate never ran.
  created_ = true;
  if (OnCreate) {
    // Called through a copy, so that the handler may replace OnCreate while it runs.
    TNotifyEvent handler = OnCreate;
    sys.Guarded([&] { handler(this); });
  }
}

void TForm::BeforeDestruction() {
  if (created_ && OnDestroy) {
    TNotifyEvent handler = OnDestroy;
    // Cleared before the call, so that another pass through here does not fire OnDestroy again.
    created_ = false;
    System::Current().Guarded([&] { handler(this); });
  }
  // Goes after the handler, which may still use the view. From here on Changed does nothing, so
  // components freed by the base call below no longer reach the view through it.
  view_.reset();
  if (visible_) {
    // Cleared before the button is worked out, because this form's window is still registered and
    // would be counted as visible.
    visible_ = false;
    ShowTaskBarButtonWithForms();
  }
  TComponent::BeforeDestruction();
}

void TForm::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  if (WindowInfo* info = System::Current().FindWindow(handle_)) info->text = caption_;
  Changed(*this);
}

void TForm::SetLeft(int left) {
  left_ = left;
  Changed(*this);
}

void TForm::SetTop(int top) {
  top_ = top;
  Changed(*this);
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  Changed(*this);
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  Changed(*this);
}

FormView& TForm::EnsureView() {
  if (!view_) {
    view_ = System::Current().GetBackend().CreateFormView(*this);
    // A form first shown while a dialog waits was disabled before it had a view.
    if (!enabled_) view_->SetEnabled(false);
  }
  return *view_;
}

void TForm::Show() {
  // Showing a visible form only raises it; OnShow is not fired again.
  if (visible_) {
    BringToFront();
    return;
  }
  visible_ = true;
  ShowTaskBarButtonWithForms();
  EnsureView().SetVisible(true);
  if (OnShow) OnShow(this);
}

void TForm::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (view_) view_->SetVisible(false);
  ShowTaskBarButtonWithForms();
}

void TForm::BringToFront() {
  // The test keeps a hidden form from getting a view just to be raised.
  if (visible_) EnsureView().BringToFront();
}

void TForm::SetEnabled(bool enabled) {
  // Kept even without a view; EnsureView applies it when the view is made.
  enabled_ = enabled;
  if (view_) view_->SetEnabled(enabled);
}

void TForm::Close() {
  // A modal form is not hidden here: the result ends the loop in ShowModal, which then hides it.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  TApplication* app = InstalledApplication();
  // Closing the main form asks for the end of the program and leaves the form as it is.
  if (app && app->MainForm() == this) {
    app->Terminate();
    return;
  }
  Hide();
}

// Records only the forms it disables itself, so nested uses undo just their own work: a form
// disabled by an outer dialog stays disabled when an inner one ends.
TaskWindowsDisabled::TaskWindowsDisabled(const TForm* except) {
  System& sys = System::Current();
  for (HWND w : sys.OwnTopLevelWindows()) {
    WindowInfo* info = sys.FindWindow(w);
    if (info->form && info->form != except && info->form->Enabled()) {
      info->form->SetEnabled(false);
      // Keeps the handle, not the form's address, because the form may be destroyed before the
      // destructor looks it up again.
      disabled_.push_back(w);
    }
  }
}

TaskWindowsDisabled::~TaskWindowsDisabled() {
  if (!System::Installed()) return;
  System& sys = System::Current();
  for (HWND w : disabled_) {
    if (WindowInfo* info = sys.FindWindow(w); info && info->form) info->form->SetEnabled(true);
  }
}

int TForm::ShowModal() {
  if (visible_ || modal_) throw Exception("Cannot make a visible window modal");
  System& sys = System::Current();
  TApplication* app = InstalledApplication();
  // Lives until the function is left, so this form is hidden before the others are enabled again,
  // also when an exception passes through.
  const TaskWindowsDisabled others(this);
  modal_ = true;
  // Reset before Show, so that a result set by an OnShow handler is kept and ends the loop.
  modalResult_ = mrNone;
  try {
    Show();
    sys.RunUntil([&] {
      // The end of the application must end this loop too, or the outer one in Run would not get
      // control back.
      if (app && app->Terminated()) modalResult_ = mrCancel;
      return modalResult_ != mrNone;
    });
  } catch (...) {
    Hide();
    modal_ = false;
    throw;
  }
  Hide();
  modal_ = false;
  return modalResult_;
}

void TForm::Release() {
  // Posted, not done at once, so that a handler of this form can ask for its destruction and still
  // return into a live object.
  PostMessageA(handle_, CM_RELEASE, 0, 0);
}

void TForm::SendCancelMode(TControl*) {}

void TForm::InsertControl(TControl& control) {
  if (std::find(controls_.begin(), controls_.end(), &control) == controls_.end()) {
    controls_.push_back(&control);
  }
}

void TForm::RemoveControl(TControl& control) {
  std::erase(controls_, &control);
}

void TForm::UserMoved(int left, int top) {
  // Unlike SetLeft and SetTop this does not call Changed, so the view gets no notice of the move
  // in return.
  left_ = left;
  top_ = top;
}

void TForm::Painted() {
  if (OnPaint) OnPaint(this);
}

void TForm::Changed(const TComponent& what) {
  if (view_) view_->Changed(what);
}

TNotifyEvent TForm::FindMethod(const std::string& name) const {
  auto it = methods_.find(name);
  if (it == methods_.end()) throw MethodNotFound(name);
  return it->second;
}

Exception TForm::MethodNotFound(const std::string& name) {
  return Exception("Method '" + name + "' not found");
}

void TForm::AssignField(const std::string& name, TComponent& component) {
  // A component the class keeps no field for is allowed, as on the platform; a misspelt name
  // shows as the class's field left without a component.
  auto it = fields_.find(name);
  if (it == fields_.end()) return;
  // False means that the component does not fit the field; the throw then leaves the field marked
  // as unassigned.
  if (!it->second.assign(component)) {
    throw Exception("Field " + Name() + "." + name + " is not of the kind of the description's " +
                    name);
  }
  it->second.assigned = true;
}

void TForm::CheckFieldsAssigned() const {
  for (const auto& [name, field] : fields_) {
    // Stops at the first field left without a component, once the names AssignField passed over
    // can no longer fill it.
    if (!field.assigned) {
      throw Exception("Field " + Name() + "." + name + " has no component in the description");
    }
  }
}

void TForm::WndProc(TMessage& message) {
  switch (message.Msg) {
    case CM_RELEASE:
      // A form without an owner ignores the message; whoever holds it has to destroy it.
      if (TComponent* owner = Owner()) {
        owner->DestroyComponent(this);  // `this` is gone after this line
      }
      return;
    case WM_CLOSE:
      Close();
      return;
    default:
      message.Result = DefWindowProcA(handle_, message.Msg, message.WParam, message.LParam);
  }
}

}  // namespace platform
