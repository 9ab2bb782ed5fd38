#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "platform/core/FormView.h"
#include "platform/qt/QtControls.h"

namespace platform {
class TForm;
class TControl;
}  // namespace platform

namespace platform::qt {

class EventPump;
class FormWindow;
class ModalStack;

// A form as a top-level window: the window is the form's client area, each control a child
// widget at its client coordinates.
class QtFormView : public FormView {
 public:
  QtFormView(TForm& form, EventPump& pump, ModalStack& modals);
  ~QtFormView() override;

  void SetVisible(bool visible) override;
  void BringToFront() override;
  void SetEnabled(bool enabled) override;
  void Changed(const TComponent& what) override;

  QWidget* Window() const;
  // The widget that shows the control; null when it has none.
  QWidget* ControlWidget(const TControl& control) const;

  // From the window.
  void UserClose();
  void UserMoved();
  void Exposed();

 private:
  void FromUser(const std::function<void()>& action);
  void SyncForm();
  void SyncControls();
  void SyncTabOrder();
  void FocusFirst();
  // Shown and not minimised, whatever the window manager did to it; then raised and focused.
  void Restore();

  TForm& form_;
  EventPump& pump_;
  ModalStack& modals_;
  FormWindow* window_;
  std::map<const TControl*, std::unique_ptr<ControlView>> controls_;
  // Shared with the handlers, so that they can tell the view went away under them.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<int> handlerDepth_ = std::make_shared<int>(0);
  bool shownOnce_ = false;
  bool waitingModally_ = false;
  std::optional<Qt::WindowFlags> appliedFlags_;
  bool paintQueued_ = false;
  // What was last put on screen of the model's geometry; the user may have moved since.
  QPoint appliedPos_{-1000000, -1000000};
  QSize appliedSize_{-1, -1};
};

}  // namespace platform::qt
