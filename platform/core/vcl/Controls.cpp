/*
 * Keeps a control's state and reports changes to the form it stands on. Setters store the new
 * value before calling Changed, so the form can already read it; without a parent the value is
 * just stored.
 */
#include "platform/core/vcl/Controls.h"

#include "platform/core/vcl/Forms.h"

namespace platform {

TControl::~TControl() {
  if (parent_) parent_->RemoveControl(*this);
}

void TControl::SetParent(TForm* parent) {
  if (parent_ == parent) return;
  // The old form lets go while parent_ still names it; the new one is told only after parent_ has
  // changed.
  if (parent_) parent_->RemoveControl(*this);
  parent_ = parent;
  if (parent_) parent_->InsertControl(*this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed();
}

void TControl::SetCaption(std::string caption) {
  if (caption_ == caption) return;
  caption_ = std::move(caption);
  Changed();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  Changed();
}

const TFont& TControl::Font() const {
  // Looked up on each call, so a later change of the form's font shows through until SetFont is
  // used.
  if (parentFont_ && parent_) return parent_->Font();
  return font_;
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  parentFont_ = false;
  Changed();
}

void TControl::Changed() {
  if (parent_) parent_->Changed(*this);
}

}  // namespace platform
