#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/FormView.h"

namespace platform {
class TForm;
class TControl;
}  // namespace platform

namespace platform::win32 {

// The face a form's font named `name` is drawn with: that one when the system has it, else the
// first Japanese user-interface face present (the forms' captions are Japanese).
std::wstring FaceFor(const std::string& name);

// A form as a real top-level window owned by the application window: the window's client
// area is the form's, each control a child window at its client coordinates.
class Win32FormView : public FormView {
 public:
  Win32FormView(TForm& form, void* applicationWindow);
  ~Win32FormView() override;

  void SetVisible(bool visible) override;
  void BringToFront() override;
  void SetEnabled(bool enabled) override;
  void Changed(const TComponent& what) override;

  void* Window() const { return window_; }
  static bool IsFormWindow(void* window);
  // The window that shows `form`, or null while it has none.
  static void* WindowOf(const TForm& form);
  // The window a window of the program opening now belongs to, so that it opens in front of
  // it: the program's active form, else its visible form nearest the top, else `fallback`.
  static void* Opener(void* fallback);

  // From the window procedure.
  std::intptr_t Message(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  struct ControlWindows {
    void* main = nullptr;      // the control's own window (a radio group's frame)
    std::vector<void*> items;  // a radio group's buttons
    std::vector<std::string> shownItems;
    void* font = nullptr;  // HFONT
  };

  void FromUser(const std::function<void()>& action);
  void SyncForm();
  void SyncControls();
  void SyncControl(TControl& control, ControlWindows& windows);
  void Destroy(ControlWindows& windows);
  void Paint();
  void Command(void* child, unsigned code);
  void PressFocusedButton();
  void PressCancelButton();
  void FitLabel(void* label, void* font);
  void SyncTabOrder();
  // A length at the design resolution, at the screen's.
  int Scaled(int length) const { return (length * dpi_ + 48) / 96; }
  // A push button whose caption has a colour of its own (WM_DRAWITEM's DRAWITEMSTRUCT).
  void DrawButton(const void* drawItem);
  void BelongToOpener();
  // As a dialog does: the focus goes back to the control that had it, at first the first one.
  void FocusOnActivation();
  // A child window with its own control id, so that the system's dialog keys and BM_CLICK
  // address it as a mouse click does.
  void* MakeChild(const wchar_t* className, unsigned long style);

  TForm& form_;
  void* window_ = nullptr;
  void* formFont_ = nullptr;
  std::map<const TControl*, ControlWindows> controls_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void* applicationWindow_ = nullptr;
  void* focus_ = nullptr;     // the control that had the focus when the form was last left
  int nextControlId_ = 1000;  // clear of IDOK and IDCANCEL, which Enter and Escape send
  int dpi_;
  bool syncing_ = false;
};

}  // namespace platform::win32
