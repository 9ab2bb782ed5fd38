#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Graphics.h"
#include "platform/core/winapi/Messages.h"
#include "platform/core/winapi/System.h"

namespace platform {

class FormView;
class Reader;
class TControl;
struct ComponentDesc;

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsStayOnTop };

// A window built from its stored description. Creation is two-phase: construct (which
// registers the handlers and fields of the class), then Create(), which reads the
// description, runs every component's Loaded and fires OnCreate.
class TForm : public TComponent, private WindowOwner {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  void Create();
  // The stored description; a form without one starts empty.
  virtual const ComponentDesc* Description() const { return nullptr; }
  // The class name, as the window system knows the form's window.
  virtual std::string ClassName() const { return "TForm"; }
  HWND Handle() const { return handle_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  int Left() const { return left_; }
  int Top() const { return top_; }
  void SetLeft(int left);
  void SetTop(int top);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetClientSize(int width, int height);
  TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
  TFormStyle FormStyle = TFormStyle::fsNormal;
  bool AutoScroll = true;
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);

  bool Visible() const { return visible_; }
  void Show();  // visible and in front
  void Hide();
  void SetVisible(bool visible) { visible ? Show() : Hide(); }
  // The main form's close ends the application; a modal form's ends the modal loop with
  // mrCancel; any other form is hidden.
  void Close();
  int ShowModal();
  bool Modal() const { return modal_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // Destroys the form once control is back in the message loop.
  void Release();
  void BringToFront();
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Cancels whatever mouse or drag mode the active control is in.
  void SendCancelMode(TControl* sender);

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnPaint;

  // The controls placed on this form, in description order.
  const std::vector<TControl*>& Controls() const { return controls_; }

  // User actions reported by the view.
  void UserClose() { Close(); }
  void UserMoved(int left, int top);
  void Painted();

  FormView* View() const { return view_.get(); }

  // Handlers of the class, bound to events by name while the description is read.
  TNotifyEvent FindMethod(const std::string& name) const;
  // A handler of another kind (a mouse event, ...); raises when none of that kind has the name.
  template <class Event>
  Event FindMethodOf(const std::string& name) const {
    auto it = typedMethods_.find(name);
    const Event* method = it == typedMethods_.end() ? nullptr : std::any_cast<Event>(&it->second);
    if (!method) throw MethodNotFound(name);
    return *method;
  }

 protected:
  void BeforeDestruction() override;

  void RegisterMethod(std::string name, TNotifyEvent method) {
    methods_[std::move(name)] = std::move(method);
  }
  template <class Event>
  void RegisterMethodOf(std::string name, Event method) {
    typedMethods_[std::move(name)] = std::move(method);
  }
  template <class T>
  void RegisterField(std::string name, T*& slot) {
    fields_[std::move(name)] = Field{[&slot](TComponent& c) {
                                       slot = dynamic_cast<T*>(&c);
                                       return slot != nullptr;
                                     },
                                     false};
  }

 private:
  // A control joins and leaves its form itself, when its parent is set, and reports its
  // changes.
  friend class TControl;
  void InsertControl(TControl& control);
  void RemoveControl(TControl& control);
  // Tells the view that the form or one of its controls changed.
  void Changed(const TComponent& what);

  friend class Reader;
  // A component of the description lands in the class's field of that name, if it has one.
  // Raises when the component is not of the field's kind.
  void AssignField(const std::string& name, TComponent& component);
  // Raises, naming the form and the field, when a field of the class stayed without a
  // component after the whole description was read.
  void CheckFieldsAssigned() const;

  // The form's window as the system shows and raises it.
  void ShowOwnWindow(bool visible) override { SetVisible(visible); }
  void BringOwnWindowToFront() override { BringToFront(); }

  void WndProc(TMessage& message);
  FormView& EnsureView();
  static Exception MethodNotFound(const std::string& name);

  HWND handle_ = 0;
  std::string caption_;
  int left_ = 0, top_ = 0, clientWidth_ = 0, clientHeight_ = 0;
  TFont font_;
  bool visible_ = false;
  bool enabled_ = true;
  bool modal_ = false;
  bool created_ = false;
  int modalResult_ = 0;
  std::unique_ptr<FormView> view_;
  std::vector<TControl*> controls_;
  std::map<std::string, TNotifyEvent> methods_;
  std::map<std::string, std::any> typedMethods_;
  struct Field {
    std::function<bool(TComponent&)> assign;  // false when the component is of another kind
    bool assigned;
  };
  std::map<std::string, Field> fields_;
};

}  // namespace platform
