#pragma once

#include <string>
#include <vector>

#include "platform/core/vcl/Component.h"
#include "platform/core/winapi/Messages.h"

namespace platform {

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  bool IsLine() const { return caption_ == "-"; }
  // Setting the check mark runs nothing.
  bool Checked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }
  bool Enabled = true;
  bool Visible = true;
  TNotifyEvent OnClick;

  // Sub-items, in display order (owned by the form, not by the item).
  const std::vector<TMenuItem*>& Items() const { return items_; }
  void Add(TMenuItem& item);
  UINT Command() const { return command_; }
  TMenuItem* FindCommand(UINT command);

 private:
  // Choosing the item in its popup menu runs its handler and changes no check mark.
  friend class TPopupMenu;
  void Click() {
    if (OnClick) OnClick(this);
  }

  std::string caption_;
  bool checked_ = false;
  std::vector<TMenuItem*> items_;
  TMenuItem* parentItem_ = nullptr;  // the item this one is a sub-item of
  UINT command_;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // The root item holds the menu's items.
  TMenuItem& Items() { return *items_; }
  bool AutoPopup = true;
  TNotifyEvent OnPopup;
  // Fires OnPopup and shows the menu with its top-left corner at the screen point. A chosen
  // item's OnClick runs afterwards, from the message loop.
  void Popup(int x, int y);
  // Posts the choice of an item; the backend calls this when the user picks one.
  void ItemChosen(const TMenuItem& item);

 private:
  void WndProc(TMessage& message);
  Owned<TMenuItem> items_;
  HWND window_ = 0;
};

}  // namespace platform
