#pragma once

namespace platform {

class TComponent;

// What a backend shows of one form. The form model stays the single truth: the view
// renders it and reports the user's actions back through the model's user-action calls.
class FormView {
 public:
  virtual ~FormView() = default;
  // Showing also brings the window to the front.
  virtual void SetVisible(bool visible) = 0;
  virtual void BringToFront() = 0;
  // Other windows are disabled while a modal dialog runs.
  virtual void SetEnabled(bool enabled) = 0;
  // A property of the form or of one of its controls changed.
  virtual void Changed(const TComponent& what) = 0;
};

}  // namespace platform
