#pragma once

#include <string>
#include <vector>

#include "platform/core/vcl/Controls.h"

namespace platform {

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner) : TControl(owner) {}
  int ModalResult = mrNone;  // nonzero: a click ends its modal form with this result
  bool Default = false;
  bool Cancel = false;
  // A user's click: nothing while disabled.
  void UserClick();

 private:
  // Runs the click handler, then hands the modal result to the form.
  void Click();
};

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* owner) : TButton(owner) {}
};

class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TComponent* owner) : TControl(owner) {}
  bool Checked() const { return checked_; }
  // Runs the click handler exactly when the state really changes.
  void SetChecked(bool checked);
  // A user's click toggles the box.
  void UserClick();

 private:
  bool checked_ = false;
};

class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(TComponent* owner) : TControl(owner) {}
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);
  int Columns = 1;
  int ItemIndex() const { return itemIndex_; }
  // Clamps to -1 .. Items - 1; a real change to an item runs the click handler, a change
  // to -1 selects nothing and runs nothing.
  void SetItemIndex(int index);
  // A user's click on item `index`; a click on the selected item does nothing.
  void UserClickItem(int index);
  // A user's arrow key in the group (its one tab stop): `step` items on from the selected one
  // (from the first when none is), round past either end, chosen as by a click.
  void UserArrowKey(int step);
  void Loaded() override;

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner) : TControl(owner) {}
};

enum class TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TControl {
 public:
  explicit TShape(TComponent* owner) : TControl(owner) {}
  TShapeType Shape = TShapeType::stRectangle;
  TColor BrushColor = clWhite;
  TColor PenColor = clBlack;
  int PenWidth = 1;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TRichEdit : public TControl {
 public:
  explicit TRichEdit(TComponent* owner) : TControl(owner) {}
  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  void Clear() { SetText({}); }
  // The user edited the text in the window.
  void UserEdited(std::string text) { text_ = std::move(text); }
  bool PlainText = false;
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  bool WordWrap = true;
  bool ReadOnly = false;

 private:
  std::string text_;
};

}  // namespace platform
