#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Graphics.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/vcl/Object.h"
#include "platform/core/winapi/Messages.h"
#include "platform/core/winapi/ShellApi.h"

enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

enum TShiftStateMember : std::uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};

// A set of TShiftStateMember.
struct TShiftState {
  std::uint8_t bits = 0;
  bool Contains(TShiftStateMember member) const { return (bits & member) != 0; }
  TShiftState operator+(TShiftStateMember member) const {
    return TShiftState{static_cast<std::uint8_t>(bits | member)};
  }
  friend bool operator==(const TShiftState&, const TShiftState&) = default;
};

using TMouseEvent = std::function<void(platform::TObject* Sender, TMouseButton Button,
                                       TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent =
    std::function<void(platform::TObject* Sender, TShiftState Shift, int X, int Y)>;

class EIconTrayError : public platform::Exception {
 public:
  using Exception::Exception;
};

// One icon in the notification area for the component's lifetime, its mouse actions as
// events, and popup menus on button release.
class TIconTray : public platform::TComponent {
 public:
  explicit TIconTray(platform::TComponent* owner);
  ~TIconTray() override;

  void Loaded() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  // The component's own icon; changing it in place reaches the shell at the next write of
  // Icon, Hint or ShowHint.
  platform::TIcon& Icon() { return icon_; }
  // Copies the image (none empties the icon) and re-registers, even when nothing changed.
  void SetIcon(const platform::TIcon* value);
  bool HideMainForm() const { return hideMainForm_; }
  void SetHideMainForm(bool value) { hideMainForm_ = value; }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  platform::TPopupMenu* RBtnPopupMenu() const { return rightMenu_; }
  void SetRBtnPopupMenu(platform::TPopupMenu* value);
  platform::TPopupMenu* LBtnPopupMenu() const { return leftMenu_; }
  void SetLBtnPopupMenu(platform::TPopupMenu* value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value);

  platform::TNotifyEvent OnClick;
  platform::TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // Adds, modifies or deletes the icon; a refusal raises EIconTrayError.
  void UpdateNotifyIcon(bool show);
  void WndProc(platform::TMessage& message);
  void ShowPopupMenu(platform::TPoint point, platform::TPopupMenu* menu);

 private:
  // The shell's answer to one registration change, applied to `registered_`.
  bool Register(bool show);
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  platform::TIcon icon_;
  int iconId_;
  bool hideMainForm_ = false;
  std::string hint_;
  platform::TPopupMenu* rightMenu_ = nullptr;
  platform::TPopupMenu* leftMenu_ = nullptr;
  bool showHint_ = true;
  platform::HWND window_ = 0;
  bool registered_ = false;
  // The add made by Loaded waits for a notification area: its refusal fails the start-up.
  bool addedAtStart_ = false;
  platform::NOTIFYICONDATAA notifyRecord_{};
};
