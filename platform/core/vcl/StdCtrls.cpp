#include "platform/core/vcl/StdCtrls.h"

#include <algorithm>

#include "platform/core/vcl/Forms.h"

namespace platform {

void TButton::Click() {
  FireClick();
  // ModalResult is read after the handler has run, so the handler can still set or clear it.
  if (ModalResult != mrNone && Parent()) Parent()->SetModalResult(ModalResult);
}

void TButton::UserClick() {
  if (Enabled()) Click();
}

void TCheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed();
  FireClick();
}

void TCheckBox::UserClick() {
  if (Enabled()) SetChecked(!checked_);
}

void TRadioGroup::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // An index past the new end becomes -1 without a click.
  if (!Loading() && itemIndex_ >= static_cast<int>(items_.size())) itemIndex_ = -1;
  Changed();
}

void TRadioGroup::SetItemIndex(int index) {
  if (Loading()) {
    // While its description is read the group only takes the value; Loaded fits it.
    itemIndex_ = index;
    return;
  }
  // With three items, 7 becomes 2; with none, every index becomes -1.
  index = std::clamp(index, -1, static_cast<int>(items_.size()) - 1);
  if (index == itemIndex_) return;
  itemIndex_ = index;
  Changed();
  if (itemIndex_ >= 0) FireClick();
}

void TRadioGroup::UserClickItem(int index) {
  if (Enabled() && index >= 0 && index < static_cast<int>(items_.size())) SetItemIndex(index);
}

void TRadioGroup::UserArrowKey(int step) {
  const int count = static_cast<int>(items_.size());
  if (count == 0) return;
  const int from = std::max(itemIndex_, 0);
  UserClickItem(((from + step) % count + count) % count);
}

void TRadioGroup::Loaded() {
  TControl::Loaded();
  itemIndex_ = std::clamp(itemIndex_, -1, static_cast<int>(items_.size()) - 1);
}

void TRichEdit::SetText(std::string text) {
  text_ = std::move(text);
  Changed();
}

}  // namespace platform
