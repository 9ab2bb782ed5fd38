/*
 * Keeps one notification-area icon in step with a component's picture, hint and menus, and turns
 * the shell's messages about it into events and popup menus. Changes to the picture, the hint or
 * its visibility go through UpdateNotifyIcon to Register, which compares the wish with registered_
 * and adds, modifies or deletes the icon. The shell reports back to a window owned by the
 * component, where WndProc handles WM_USER with the mouse message in LParam. At design time there
 * is no window and the shell is left alone.
 */
#include "components/IconTray.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "components/SysCtrlsUnit.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

using namespace platform;

namespace {
constexpr DWORD kNotifyRecordSize = 88;
constexpr std::size_t kMaxHint = 63;
}  // namespace

// The shared counter gives each tray an id of its own; with the window, it is what the shell knows
// the icon by.
TIconTray::TIconTray(TComponent* owner) : TComponent(owner), iconId_(++SysCtrls().iconCount) {
  if (!Designing()) window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TIconTray::~TIconTray() {
  if (!System::Installed()) return;
  // The icon and the window go whatever the shell answers: a destructor has nobody to
  // report a refusal to, and the shell may already have lost the icon.
  Register(false);
  // The window goes after the icon, because the delete request still names it.
  if (window_ != 0) DeallocateHWnd(window_);
}

void TIconTray::Loaded() {
  TComponent::Loaded();
  if (Designing()) return;
  if (hideMainForm_) {
    TApplication& app = Application();
    app.ShowMainForm = false;
    ShowWindow(app.Handle(), SW_HIDE);
  }
  // Throws on a refusal, so the next line is reached only if the shell accepted or the icon is
  // empty. In the second case registered_ is false, and no late refusal is expected.
  UpdateNotifyIcon(true);
  addedAtStart_ = registered_;
}

void TIconTray::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // The shell forgets a destroyed menu by itself.
  if (component == rightMenu_) rightMenu_ = nullptr;
  // Tested separately from the right menu, since one menu may serve both buttons.
  if (component == leftMenu_) leftMenu_ = nullptr;
}

// An empty icon takes the tray icon away, as Register then treats the call as a removal.
void TIconTray::SetIcon(const TIcon* value) {
  icon_.Assign(value);
  UpdateNotifyIcon(true);
}

void TIconTray::SetHint(const std::string& value) {
  // hint_ holds at most 63 bytes, so a longer text never compares equal and is sent to the shell
  // again each time it is set.
  if (value == hint_) return;
  hint_ = value.substr(0, kMaxHint);
  UpdateNotifyIcon(true);
}

void TIconTray::SetRBtnPopupMenu(TPopupMenu* value) {
  rightMenu_ = value;
  // Asks to be told when the menu is destroyed, so that Notification can clear the pointer. If the
  // icon is not registered yet, Register hands the menu over later.
  if (value) FreeNotification(value);
  if (registered_) Shell_NotifyIconMenu(window_, static_cast<UINT>(iconId_), rightMenu_);
}

// The left menu is not passed to the shell; it opens only through WndProc.
void TIconTray::SetLBtnPopupMenu(TPopupMenu* value) {
  leftMenu_ = value;
  if (value) FreeNotification(value);
}

void TIconTray::SetShowHint(bool value) {
  if (value == showHint_) return;
  showHint_ = value;
  UpdateNotifyIcon(true);
}

// Returns false only when the shell refuses, and then leaves registered_ as it was. Removing an
// icon that was never added makes no shell call and returns true.
bool TIconTray::Register(bool show) {
  if (show && icon_.Empty()) show = false;
  BOOL accepted = 1;
  if (show) {
    // Starts from zeros, so the tip is empty when hints are off and stays terminated after a copy
    // of at most 63 bytes.
    notifyRecord_ = NOTIFYICONDATAA{};
    notifyRecord_.cbSize = kNotifyRecordSize;
    notifyRecord_.hWnd = window_;
    notifyRecord_.uID = static_cast<UINT>(iconId_);
    notifyRecord_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    notifyRecord_.uCallbackMessage = WM_USER;
    notifyRecord_.hIcon = icon_.Handle();
    if (showHint_) {
      std::size_t length = std::min(hint_.size(), kMaxHint);
      std::memcpy(notifyRecord_.szTip, hint_.data(), length);
    }
    accepted = Shell_NotifyIconA(registered_ ? NIM_MODIFY : NIM_ADD, notifyRecord_);
  } else if (registered_) {
    // Uses the record of the last show, which still holds the window and id the icon was added
    // with.
    accepted = Shell_NotifyIconA(NIM_DELETE, notifyRecord_);
  }
  if (!accepted) return false;
  // Once the icon has been removed, a later add is no longer the start-up's, and its refusal must
  // not end the program.
  if (!show) addedAtStart_ = false;
  registered_ = show;
  // Trays that draw the icon's menu themselves offer the right button's menu.
  if (show) Shell_NotifyIconMenu(window_, notifyRecord_.uID, rightMenu_);
  return true;
}

// Raises the refusal that Register only returns. The setters store their value first, so it is
// kept even when this throws.
void TIconTray::UpdateNotifyIcon(bool show) {
  if (Designing()) return;
  if (!Register(show)) throw EIconTrayError("Registration Error");
}

void TIconTray::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TIconTray::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TIconTray::WndProc(TMessage& message) {
  if (message.Msg != WM_USER) {
    message.Result = DefWindowProcA(window_, message.Msg, message.WParam, message.LParam);
    return;
  }
  TPoint point;
  GetCursorPos(point);
  const int x = point.X;
  const int y = point.Y;
  TShiftState shift;
  static constexpr std::pair<int, TShiftStateMember> kKeys[] = {
      {VK_SHIFT, ssShift},  {VK_CONTROL, ssCtrl},  {VK_MENU, ssAlt},
      {VK_LBUTTON, ssLeft}, {VK_RBUTTON, ssRight}, {VK_MBUTTON, ssMiddle},
  };
  for (const auto& [key, member] : kKeys) {
    // GetKeyState sets the high bit while a key is down, which makes the result negative.
    if (GetKeyState(key) < 0) shift = shift + member;
  }
  switch (message.LParam) {
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this, shift, x, y);
      break;
    case WM_LBUTTONDOWN:
      MouseDown(mbLeft, shift, x, y);
      break;
    case WM_LBUTTONUP:
      // The click comes before the mouse-up event, and the menu last. Windows sends down, up,
      // double-click, up for a double click, so OnClick runs twice in one.
      if (OnClick) OnClick(this);
      MouseUp(mbLeft, shift, x, y);
      ShowPopupMenu(point, leftMenu_);
      break;
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick(this);
      MouseDown(mbLeft, shift + ssDouble, x, y);
      break;
    case WM_RBUTTONDOWN:
      MouseDown(mbRight, shift, x, y);
      break;
    case WM_RBUTTONUP:
      MouseUp(mbRight, shift, x, y);
      ShowPopupMenu(point, rightMenu_);
      break;
    case WM_RBUTTONDBLCLK:
      MouseDown(mbRight, shift + ssDouble, x, y);
      break;
    case WM_MBUTTONDOWN:
      MouseDown(mbMiddle, shift, x, y);
      break;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, shift, x, y);
      break;
    case WM_MBUTTONDBLCLK:
      MouseDown(mbMiddle, shift + ssDouble, x, y);
      break;
    case NIN_REFUSED:
      // The add was taken in, but no notification area came up to show the icon.
      registered_ = false;
      // Reads and clears the flag in one step, so only the first refusal ends the program; a later
      // one is thrown below.
      if (std::exchange(addedAtStart_, false)) {
        // The start-up's add, refused late: the start-up fails as on a refusal at once. The
        // program shows why and ends through its loop, so that its settings are written.
        TApplication& app = Application();
        app.HandleException(EIconTrayError("Registration Error"));
        app.ExitCode = 1;
        app.Terminate();
        return;
      }
      throw EIconTrayError("Registration Error");
    default:
      break;
  }
}

void TIconTray::ShowPopupMenu(TPoint point, TPopupMenu* menu) {
  // With AutoPopup off the menu does not open by itself, which leaves the choice to the event
  // handlers.
  if (Designing() || !menu || !menu->AutoPopup) return;
  // Ends a mode such as a mouse capture in the owning form before the menu opens; an owner that is
  // not a form is skipped.
  if (auto* form = dynamic_cast<TForm*>(Owner())) form->SendCancelMode(nullptr);
  menu->Popup(point.X, point.Y);
}
