#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace platform {
class TControl;
}

namespace platform::qt {

// Runs a user's action on the control's model; the form's view re-syncs afterwards.
using UserAction =
    std::function<void(const TControl& control, const std::function<void()>& action)>;

// The widget that shows one control of a form. The model is the truth: Sync() renders it,
// and the widget's own input goes back through the model's user-action calls.
class ControlView {
 public:
  virtual ~ControlView() = default;
  QWidget* Widget() const { return widget_; }
  // The widget that takes keyboard focus for the control (the checked button of a group).
  virtual QWidget* FocusWidget() const { return widget_; }
  // The first and last widgets of the control in the tab chain.
  virtual QWidget* FirstInChain() const { return widget_; }
  virtual QWidget* LastInChain() const { return widget_; }
  // Renders the model: bounds, enabled and visible states, font, colour, own properties.
  void Sync();
  // Gives up the widget (a removed control): deleted now, or later when `later` holds.
  void Dispose(bool later);

 protected:
  ControlView(const TControl& control, QWidget* widget) : control_(control), widget_(widget) {}
  virtual void SyncOwn() {}
  const TControl& control_;

 private:
  QWidget* widget_;
};

// The view of a control, by its kind; a kind without a view of its own gets a plain widget.
std::unique_ptr<ControlView> MakeControlView(TControl& control, QWidget* parent,
                                             const UserAction& user);

}  // namespace platform::qt
