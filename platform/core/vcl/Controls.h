#pragma once

#include <string>

#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Graphics.h"

namespace platform {

class Reader;
class TForm;

// A visual control on a form. Positions are client pixels of its form at 96 pixels per inch.
// Every change is shown at once by the form's view.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner) : TComponent(owner) {}
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  int TabOrder() const { return tabOrder_; }  // -1: not a tab stop
  void SetTabOrder(int order);
  // The control's own font once one is set, before that its form's.
  const TFont& Font() const;
  void SetFont(const TFont& font);

  TNotifyEvent OnClick;

 protected:
  TForm* Parent() const { return parent_; }
  // Tells the form's view that this control changed.
  void Changed();
  void FireClick() {
    if (OnClick) OnClick(this);
  }

 private:
  // The description reader places each control on its form.
  friend class Reader;
  void SetParent(TForm* parent);

  TForm* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
  int tabOrder_ = -1;
  TFont font_;
  bool parentFont_ = true;
};

}  // namespace platform
