/*
 * Keeps menu items in a tree and turns a user's choice into a click through a posted message.
 * Popup() shows the menu through the backend; ItemChosen() posts the item's command number to the
 * menu's own window, and WndProc() finds the item by that number and runs its handler.
 */
#include "platform/core/vcl/Menus.h"

#include <algorithm>

#include "platform/core/Backend.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

namespace {
UINT NextCommand() {
  static UINT next = 100;
  return ++next;
}
}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(NextCommand()) {}

TMenuItem::~TMenuItem() {
  // Both directions are unlinked, because parent and children hold plain pointers to each other.
  if (parentItem_) std::erase(parentItem_->items_, this);
  for (TMenuItem* child : items_) child->parentItem_ = nullptr;
}

void TMenuItem::Add(TMenuItem& item) {
  if (item.parentItem_) std::erase(item.parentItem_->items_, &item);
  item.parentItem_ = this;
  items_.push_back(&item);
}

TMenuItem* TMenuItem::FindCommand(UINT command) {
  if (command_ == command) return this;
  for (TMenuItem* child : items_) {
    if (TMenuItem* found = child->FindCommand(command)) return found;
  }
  return nullptr;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(MakeOwnerless<TMenuItem>()) {
  window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TPopupMenu::~TPopupMenu() {
  DeallocateHWnd(window_);
}

void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  System::Current().GetBackend().PopupMenu(*this, TPoint{x, y});
}

void TPopupMenu::ItemChosen(const TMenuItem& item) {
  PostMessageA(window_, WM_COMMAND, item.Command(), 0);
}

void TPopupMenu::WndProc(TMessage& message) {
  if (message.Msg != WM_COMMAND) {
    message.Result = DefWindowProcA(window_, message.Msg, message.WParam, message.LParam);
    return;
  }
  TMenuItem* item = items_->FindCommand(static_cast<UINT>(message.WParam));
  // The root has a command number too but is not a choice; an item destroyed since the post is
  // simply not found.
  if (item && item != items_.get() && item->Enabled) item->Click();
}

}  // namespace platform
