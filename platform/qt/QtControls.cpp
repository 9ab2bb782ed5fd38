#include "platform/qt/QtControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/core/vcl/StdCtrls.h"
#include "platform/qt/QtLook.h"

namespace platform::qt {

namespace {

QString Text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The button face of the forms as they were drawn: light grey.
constexpr QRgb kButtonFace = 0xF0F0F0;

// The control's text colour on the roles its widget paints text with. A colour of its own was
// chosen for the form's light face: under a dark desktop theme the face stays light, so that
// the text stays readable (red on dark grey is not).
void ApplyTextColor(QWidget& widget, TColor color) {
  QPalette palette = widget.parentWidget() ? widget.parentWidget()->palette() : QPalette();
  const QColor c = ColorFromModel(color);
  if (c.isValid()) {
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
      palette.setColor(QPalette::Active, role, c);
      palette.setColor(QPalette::Inactive, role, c);
    }
    if (palette.color(QPalette::Button).lightness() < 128) {
      palette.setColor(QPalette::Button, QColor(kButtonFace));
      palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(Qt::gray));
    }
  }
  widget.setPalette(palette);
}

class ButtonView : public ControlView {
 public:
  ButtonView(TButton& button, QWidget* parent, const UserAction& user)
      : ControlView(button, new QPushButton(parent)) {
    auto* push = static_cast<QPushButton*>(Widget());
    // Enter presses the focused button, as Space does.
    push->setAutoDefault(true);
    push->setFocusPolicy(Qt::StrongFocus);
    // The handler keeps a copy of user but just a reference to the model's button, so the model
    // has to outlive the widget.
    QObject::connect(push, &QPushButton::clicked, push,
                     [&button, user] { user(button, [&button] { button.UserClick(); }); });
  }

 protected:
  void SyncOwn() override {
    static_cast<QPushButton*>(Widget())->setText(Text(control_.Caption()));
  }
};

class CheckBoxView : public ControlView {
 public:
  CheckBoxView(TCheckBox& box, QWidget* parent, const UserAction& user)
      : ControlView(box, new QCheckBox(parent)), box_(box) {
    auto* check = static_cast<QCheckBox*>(Widget());
    check->setFocusPolicy(Qt::StrongFocus);
    // Qt has already flipped the box when clicked arrives; the sync after the action sets it from
    // the model, whose answer counts.
    QObject::connect(check, &QCheckBox::clicked, check,
                     [&box, user] { user(box, [&box] { box.UserClick(); }); });
  }

 protected:
  void SyncOwn() override {
    auto* check = static_cast<QCheckBox*>(Widget());
    QSignalBlocker block(check);
    check->setText(Text(control_.Caption()));
    check->setChecked(box_.Checked());
  }

 private:
  const TCheckBox& box_;
};

// A group's frame as the forms were drawn: an etched line whose top runs through the middle
// of the caption, which interrupts it (Qt's styles put the caption above the line).
class GroupFrame : public QGroupBox {
 public:
  explicit GroupFrame(QWidget* parent) : QGroupBox(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int line = metrics.height() / 2;
    const QRect frame = rect().adjusted(0, line, -2, -2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    const QString text = title();
    if (text.isEmpty()) return;
    const QRect caption(6, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextShowMnemonic, text);
  }
};

// A group box with one radio button per item, laid out in columns as the platform does: the
// rows share the height below the caption evenly.
class RadioGroupView : public ControlView {
 public:
  RadioGroupView(TRadioGroup& group, QWidget* parent, const UserAction& user)
      : ControlView(group, new GroupFrame(parent)), group_(group), user_(user) {
    Widget()->setFocusPolicy(Qt::NoFocus);
  }
  QWidget* FocusWidget() const override {
    if (buttons_.empty()) return Widget();
    const int index = group_.ItemIndex();
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : buttons_[0];
  }
  // The group is one stop: its selected button (the first when none is).
  QWidget* FirstInChain() const override { return FocusWidget(); }
  QWidget* LastInChain() const override { return FocusWidget(); }

 protected:
  void SyncOwn() override {
    auto* box = static_cast<QGroupBox*>(Widget());
    box->setTitle(Text(control_.Caption()));
    if (items_ != group_.Items()) Rebuild();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      QSignalBlocker block(buttons_[i]);
      buttons_[i]->setFont(box->font());
      buttons_[i]->setPalette(box->palette());
      buttons_[i]->setChecked(static_cast<int>(i) == group_.ItemIndex());
    }
    // Tab reaches only the stop; a click focuses any button.
    QWidget* stop = FocusWidget();
    const bool focusInGroup = std::any_of(buttons_.begin(), buttons_.end(),
                                          [](const QRadioButton* b) { return b->hasFocus(); });
    for (QRadioButton* b : buttons_)
      b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
    // After an arrow key the focus follows the chosen item.
    if (focusInGroup && !stop->hasFocus()) stop->setFocus(Qt::OtherFocusReason);
    Arrange();
  }

 private:
  void Rebuild() {
    // One of the old buttons may be the one whose click led here and still be emitting: it goes
    // once control is back in the loop.
    for (QRadioButton* b : buttons_) {
      b->hide();
      b->deleteLater();
    }
    buttons_.clear();
    items_ = group_.Items();
    auto* box = static_cast<QGroupBox*>(Widget());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      auto* button = new QRadioButton(Text(items_[i]), box);
      // The model decides which item is selected; the buttons only show it.
      button->setAutoExclusive(false);
      button->setFocusPolicy(Qt::StrongFocus);
      const int index = static_cast<int>(i);
      TRadioGroup& group = group_;
      QObject::connect(button, &QRadioButton::clicked, button, [&group, index, user = user_] {
        user(group, [&group, index] { group.UserClickItem(index); });
      });
      button->installEventFilter(&arrows_);
      button->show();
      if (!buttons_.empty()) QWidget::setTabOrder(buttons_.back(), button);
      buttons_.push_back(button);
    }
  }

  // Fills column by column. Five items in two columns give three rows per column, so items 3 and 4
  // go to the second. In a box of 210 by 100 with text 15 high, width is 100, spare 80 and
  // rowHeight 26, and the 2 pixels left over add 1 to topMargin, making 17; item 4 then lies at x
  // 108, y 43.
  void Arrange() {
    if (buttons_.empty()) return;
    const int count = static_cast<int>(buttons_.size());
    const int columns = std::max(1, group_.Columns);
    const int perColumn = (count + columns - 1) / columns;
    const int textHeight = QFontMetrics(Widget()->font()).height();
    const int width = std::max(0, (Widget()->width() - 10) / columns);
    const int spare = std::max(0, Widget()->height() - textHeight - 5);
    const int rowHeight = spare / perColumn;
    const int topMargin = textHeight + 1 + (spare % perColumn) / 2;
    for (int i = 0; i < count; ++i) {
      buttons_[i]->setGeometry((i / perColumn) * width + 8, (i % perColumn) * rowHeight + topMargin,
                               width, rowHeight);
    }
  }

  // The arrow keys choose within the group, as the model says; Qt's own would only move the
  // focus between buttons that are not exclusive.
  class Arrows : public QObject {
   public:
    explicit Arrows(RadioGroupView& view) : view_(view) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress) return false;
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() & ~Qt::KeypadModifier) return false;
      int step = 0;
      switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
          step = 1;
          break;
        case Qt::Key_Up:
        case Qt::Key_Left:
          step = -1;
          break;
        default:
          return false;
      }
      TRadioGroup& group = view_.group_;
      view_.user_(group, [&group, step] { group.UserArrowKey(step); });
      return true;
    }

   private:
    RadioGroupView& view_;
  };

  TRadioGroup& group_;
  UserAction user_;
  std::vector<std::string> items_;
  std::vector<QRadioButton*> buttons_;
  Arrows arrows_{*this};
};

class LabelView : public ControlView {
 public:
  LabelView(TLabel& label, QWidget* parent) : ControlView(label, new QLabel(parent)) {
    auto* text = static_cast<QLabel*>(Widget());
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(false);
  }

 protected:
  void SyncOwn() override { static_cast<QLabel*>(Widget())->setText(Text(control_.Caption())); }
};

// Decoration painted under the other controls.
class ShapeWidget : public QWidget {
 public:
  ShapeWidget(const TShape& shape, QWidget* parent) : QWidget(parent), shape_(shape) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor brush = ColorFromModel(shape_.BrushColor);
    const QColor pen = ColorFromModel(shape_.PenColor);
    const int penWidth = std::max(0, shape_.PenWidth);
    painter.setBrush(brush.isValid() ? brush : palette().color(QPalette::Window));
    if (penWidth > 0) {
      painter.setPen(QPen(pen.isValid() ? pen : palette().color(QPalette::WindowText), penWidth));
    } else {
      // A QPen of width 0 would still draw a one-pixel line, so having no outline takes NoPen.
      painter.setPen(Qt::NoPen);
    }
    // The pen lies inside the bounds.
    const int inset = penWidth / 2;
    // Qt draws an outline one pixel beyond the rectangle's right and bottom, hence the extra 1
    // with a pen. At 40 pixels wide and pen width 3, r starts at 1 and is 37 wide: the right line
    // is centred on 38 and covers 37 to 39.
    QRect r = rect().adjusted(inset, inset, -inset - (penWidth > 0 ? 1 : 0),
                              -inset - (penWidth > 0 ? 1 : 0));
    switch (shape_.Shape) {
      case TShapeType::stSquare:
      case TShapeType::stRoundSquare:
      case TShapeType::stCircle: {
        const int side = std::min(r.width(), r.height());
        r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
        break;
      }
      default:
        break;
    }
    switch (shape_.Shape) {
      case TShapeType::stEllipse:
      case TShapeType::stCircle:
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(r);
        break;
      case TShapeType::stRoundRect:
      case TShapeType::stRoundSquare: {
        const int radius = std::min(r.width(), r.height()) / 4;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(r, radius, radius);
        break;
      }
      default:
        painter.drawRect(r);
    }
  }

 private:
  const TShape& shape_;
};

class ShapeView : public ControlView {
 public:
  ShapeView(TShape& shape, QWidget* parent) : ControlView(shape, new ShapeWidget(shape, parent)) {}

 protected:
  void SyncOwn() override {
    // Done at each sync, so the shape also goes beneath controls added since; of several shapes,
    // the one synced last lies lowest.
    Widget()->lower();
    Widget()->update();
  }
};

// Line ends as the editor shows them (LF) and as the model keeps them (CR LF).
QString ToEditor(const std::string& text) {
  QString s = Text(text);
  // Pairs go first; otherwise the CR of each CR LF would become an LF of its own and double the
  // line end.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

std::string FromEditor(const QString& text) {
  QString s = text;
  s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return s.toStdString();
}

class RichEditView : public ControlView {
 public:
  RichEditView(TRichEdit& edit, QWidget* parent, const UserAction& user)
      : ControlView(edit, new QPlainTextEdit(parent)), edit_(edit) {
    auto* editor = static_cast<QPlainTextEdit*>(Widget());
    editor->setFocusPolicy(Qt::StrongFocus);
    editor->setTabChangesFocus(true);
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor,
                     [shown = shown_, &edit, editor, user] {
                       // shown is set before the model hears of the edit, so the sync that follows
                       // finds equal text and leaves the editor and its cursor alone.
                       std::string text = FromEditor(editor->toPlainText());
                       *shown = text;
                       // The action refers to the local text, so user has to run it before
                       // returning.
                       user(edit, [&edit, &text] { edit.UserEdited(std::move(text)); });
                     });
  }

 protected:
  void SyncOwn() override {
    auto* editor = static_cast<QPlainTextEdit*>(Widget());
    // setPlainText emits textChanged, which would otherwise send the model's own text back as a
    // user edit.
    QSignalBlocker block(editor);
    editor->setReadOnly(edit_.ReadOnly);
    editor->setLineWrapMode(edit_.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    const auto bars = edit_.ScrollBars;
    const bool vertical = bars == TScrollStyle::ssVertical || bars == TScrollStyle::ssBoth;
    const bool horizontal = bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth;
    editor->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    // Only a change of the model's text replaces the editor's (keeps the user's cursor).
    if (!*shown_ || **shown_ != edit_.Text()) {
      // shown_ records the model's text, not what FromEditor would make of it: for a bare LF the
      // two differ, and the editor would be refilled at each sync.
      editor->setPlainText(ToEditor(edit_.Text()));
      *shown_ = edit_.Text();
    }
  }

 private:
  const TRichEdit& edit_;
  // The text the editor holds, as the model keeps it; shared with the edit handler.
  std::shared_ptr<std::optional<std::string>> shown_ =
      std::make_shared<std::optional<std::string>>();
};

class PlainView : public ControlView {
 public:
  PlainView(TControl& control, QWidget* parent) : ControlView(control, new QWidget(parent)) {}
};

}  // namespace

// Bounds, font and palette come before SyncOwn because RadioGroupView copies font and palette to
// its buttons and lays them out by the bounds. Visibility comes last, so a widget first appears
// with its content already set.
void ControlView::Sync() {
  widget_->setGeometry(control_.Left(), control_.Top(), control_.Width(), control_.Height());
  widget_->setEnabled(control_.Enabled());
  widget_->setFont(FontFromModel(control_.Font()));
  ApplyTextColor(*widget_, control_.Font().Color);
  SyncOwn();
  widget_->setHidden(!control_.Visible());
}

// The destructor does not delete the widget, so a removed control needs this call or its parent
// widget keeps it. Deleting later suits a widget whose own signal handler may still be running. A
// second call does nothing, but Sync must not follow, as widget_ is null by then.
void ControlView::Dispose(bool later) {
  if (!widget_) return;
  widget_->hide();
  if (later) {
    widget_->deleteLater();
  } else {
    delete widget_;
  }
  widget_ = nullptr;
}

std::unique_ptr<ControlView> MakeControlView(TControl& control, QWidget* parent,
                                             const UserAction& user) {
  // The first matching cast wins, so a type derived from another one tested here has to come
  // before it.
  if (auto* button = dynamic_cast<TButton*>(&control)) {
    return std::make_unique<ButtonView>(*button, parent, user);
  }
  if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
    return std::make_unique<CheckBoxView>(*box, parent, user);
  }
  if (auto* group = dynamic_cast<TRadioGroup*>(&control)) {
    return std::make_unique<RadioGroupView>(*group, parent, user);
  }
  if (auto* label = dynamic_cast<TLabel*>(&control)) {
    return std::make_unique<LabelView>(*label, parent);
  }
  if (auto* shape = dynamic_cast<TShape*>(&control)) {
    return std::make_unique<ShapeView>(*shape, parent);
  }
  if (auto* edit = dynamic_cast<TRichEdit*>(&control)) {
    return std::make_unique<RichEditView>(*edit, parent, user);
  }
  return std::make_unique<PlainView>(control, parent);
}

}  // namespace platform::qt
