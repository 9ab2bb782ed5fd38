/*
 * Builds a sample form from a stored description and checks that its Qt window and its model stay
 * in step both ways. Calls on the model must show in the widgets, while clicks, keys, edits and
 * window moves must reach the model, whose handlers write a log for the tests to compare. The
 * fixture creates and shows the form before each test body, so the view exists by then. Widgets
 * are looked up from their model control each time, because radio buttons can be replaced in the
 * middle of a test. Tests that open a modal window register their When action before the call that
 * blocks.
 */
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/StdCtrls.h"
#include "platform/qt/QtFormView.h"

namespace platform::qt::test {
namespace {

// A small dialog with one control of each kind the backend shows.
class TFmSample : public TForm {
 public:
  // The names tie this class to Description(): each registered field must match a component name
  // there, and each registered method the name in an OnClick handler. The pointers start null and
  // can be used only once the form has been created from the description.
  explicit TFmSample(TComponent* owner) : TForm(owner) {
    RegisterField("btGo", btGo);
    RegisterField("btEnd", btEnd);
    RegisterField("cbOpt", cbOpt);
    RegisterField("rgMode", rgMode);
    RegisterField("lbNote", lbNote);
    RegisterField("shBack", shBack);
    RegisterField("edText", edText);
    RegisterMethod("btGoClick", [this](TObject*) {
      // The entry is written before the exception is thrown, so a failing click is logged like a
      // successful one.
      log.push_back("go");
      if (failGo) throw Exception("作成できません");
    });
    RegisterMethod("btEndClick", [this](TObject*) { log.push_back("end"); });
    RegisterMethod("cbOptClick", [this](TObject*) {
      // Logs the state the model has when the handler runs, which shows that the change is made
      // before OnClick.
      log.push_back(std::string("opt ") + (cbOpt->Checked() ? "on" : "off"));
    });
    RegisterMethod("rgModeClick", [this](TObject*) {
      log.push_back("mode " + std::to_string(rgMode->ItemIndex()));
      // With newModes empty the items stay as they are, so only a test that fills it gets a
      // replacement from inside the click.
      if (!newModes.empty()) rgMode->SetItems(std::move(newModes));
    });
  }
  std::string ClassName() const override { return "TFmSample"; }
  const ComponentDesc* Description() const override {
    using S = std::string;
    using I = std::int64_t;
    // One static description serves all forms of this class, including the second ones some tests
    // create. The children are not listed in tab order: btGo comes before cbOpt but has TabOrder 1
    // against 0, so a view that followed the list would fail the tab test. The bounds, captions
    // and font are repeated as expected values in the first test, so a change here needs the same
    // change there.
    static const ComponentDesc d{"TFmSample",
                                 "FmSample",
                                 {{"Left", I{158}},
                                  {"Top", I{74}},
                                  {"BorderStyle", Ident{"bsDialog"}},
                                  {"Caption", S("Sample v1.10")},
                                  {"ClientHeight", I{301}},
                                  {"ClientWidth", I{254}},
                                  {"FormStyle", Ident{"fsStayOnTop"}},
                                  {"Font.Charset", I{128}},
                                  {"Font.Color", Ident{"clWindowText"}},
                                  {"Font.Height", I{-12}},
                                  {"Font.Name", S("ＭＳ Ｐゴシック")}},
                                 {
                                     {"TShape",
                                      "shBack",
                                      {{"Left", I{32}},
                                       {"Top", I{216}},
                                       {"Width", I{193}},
                                       {"Height", I{73}},
                                       {"Brush.Color", Ident{"clBlue"}}},
                                      {}},
                                     {"TButton",
                                      "btGo",
                                      {{"Left", I{40}},
                                       {"Top", I{256}},
                                       {"Width", I{97}},
                                       {"Height", I{25}},
                                       {"Caption", S("ファイル作成")},
                                       {"Enabled", false},
                                       {"TabOrder", I{1}},
                                       {"OnClick", Handler{"btGoClick"}}},
                                      {}},
                                     {"TCheckBox",
                                      "cbOpt",
                                      {{"Left", I{24}},
                                       {"Top", I{40}},
                                       {"Width", I{185}},
                                       {"Height", I{17}},
                                       {"Caption", S("オプション")},
                                       {"TabOrder", I{0}},
                                       {"OnClick", Handler{"cbOptClick"}}},
                                      {}},
                                     {"TRadioGroup",
                                      "rgMode",
                                      {{"Left", I{40}},
                                       {"Top", I{88}},
                                       {"Width", I{185}},
                                       {"Height", I{89}},
                                       {"Caption", S("同名ファイルの処理")},
                                       {"ItemIndex", I{0}},
                                       {"Items", std::vector<S>{"問い合わせる", "追加", "上書き"}},
                                       {"TabOrder", I{2}},
                                       {"OnClick", Handler{"rgModeClick"}}},
                                      {}},
                                     {"TLabel",
                                      "lbNote",
                                      {{"Left", I{24}},
                                       {"Top", I{8}},
                                       {"Width", I{100}},
                                       {"Height", I{12}},
                                       {"Caption", S("注意")}},
                                      {}},
                                     {"TBitBtn",
                                      "btEnd",
                                      {{"Left", I{136}},
                                       {"Top", I{8}},
                                       {"Width", I{99}},
                                       {"Height", I{22}},
                                       {"Caption", S("プログラム終了")},
                                       {"Font.Charset", I{128}},
                                       {"Font.Color", Ident{"clRed"}},
                                       {"Font.Height", I{-12}},
                                       {"Font.Name", S("ＭＳ Ｐゴシック")},
                                       {"TabOrder", I{3}},
                                       {"OnClick", Handler{"btEndClick"}}},
                                      {}},
                                     {"TRichEdit",
                                      "edText",
                                      {{"Left", I{8}},
                                       {"Top", I{184}},
                                       {"Width", I{120}},
                                       {"Height", I{30}},
                                       {"Lines", std::vector<S>{"edText"}},
                                       {"PlainText", true},
                                       {"ScrollBars", Ident{"ssBoth"}},
                                       {"TabOrder", I{4}}},
                                      {}},
                                 }};
    return &d;
  }
  TButton* btGo = nullptr;
  TBitBtn* btEnd = nullptr;
  TCheckBox* cbOpt = nullptr;
  TRadioGroup* rgMode = nullptr;
  TLabel* lbNote = nullptr;
  TShape* shBack = nullptr;
  TRichEdit* edText = nullptr;
  // Filled by the handlers in the order they run. Tests that check several steps clear it in
  // between.
  std::vector<std::string> log;
  bool failGo = false;
  std::vector<std::string> newModes;  // the items the next mode click puts in place
};

class FormViewTest : public QtSystemTest {
 protected:
  // CreateForm sets the form pointer through its argument. This is the first form of the
  // application and so its main form: closing it ends the program, while closing a second form
  // only hides that one.
  FormViewTest() {
    application->CreateForm(form);
    form->Show();
    Settle();
    // The view is fetched after Show and Settle. A view of another class would give null here,
    // which the first test asserts against; the others use the pointer directly.
    view = dynamic_cast<QtFormView*>(form->View());
  }
  template <class W>
  W* Widget(const TControl* control) {
    // Gives null when W is not the widget class behind the control, and the callers do not check.
    // The pairs used are QCheckBox for a check box, QGroupBox for a radio group, QLabel for a
    // label, QPlainTextEdit for a rich edit and QPushButton for both kinds of button.
    return qobject_cast<W*>(view->ControlWidget(*control));
  }
  std::vector<QRadioButton*> Radios() {
    // Replaced buttons are hidden at once and deleted later.
    std::vector<QRadioButton*> shown;
    for (QRadioButton* r : Widget<QGroupBox>(form->rgMode)->findChildren<QRadioButton*>()) {
      // isHidden tells whether the button itself was hidden. Unlike isVisible, it does not depend
      // on the window being on screen, so the buttons of a hidden form would still be listed.
      if (!r->isHidden()) shown.push_back(r);
    }
    return shown;
  }
  // The next widget that Tab reaches.
  static QWidget* NextStop(QWidget* from) {
    // The focus chain also holds widgets that Tab skips, so the walk goes on until one accepts Tab
    // focus or it is back at the start. Whether a widget is enabled is not looked at: btGo is
    // stored disabled and still counts as a stop.
    QWidget* w = from->nextInFocusChain();
    while (w != from && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    return w;
  }
  TFmSample* form = nullptr;
  QtFormView* view = nullptr;
};

TEST_F(FormViewTest, WindowShowsTheStoredFormAndControls) {
  ASSERT_NE(view, nullptr);
  QWidget* w = view->Window();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Sample v1.10"));
  EXPECT_EQ(w->pos(), QPoint(158, 74));
  // The stored client size, without the frame.
  EXPECT_EQ(w->size(), QSize(254, 301));
  // A dialog border: fixed size, a close box, no minimise or maximise box; stays on top.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  // Window managers take the box set from the window's type.
  EXPECT_TRUE(w->testAttribute(Qt::WA_X11NetWmWindowTypeDialog));

  // The stored family first, the metric-compatible one after it; 12-pixel characters.
  const QStringList families{QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")};
  EXPECT_EQ(w->font().families(), families);
  // The stored Font.Height is -12. A negative height in a Windows font gives the height of the
  // characters, so it becomes a pixel size of 12.
  EXPECT_EQ(w->font().pixelSize(), 12);

  struct Expect {
    const TControl* control;
    QRect bounds;
  };
  // The rectangles are left, top, width and height as in the description; the widgets must take
  // them over unscaled.
  for (const Expect& e :
       {Expect{form->shBack, {32, 216, 193, 73}}, Expect{form->btGo, {40, 256, 97, 25}},
        Expect{form->cbOpt, {24, 40, 185, 17}}, Expect{form->rgMode, {40, 88, 185, 89}},
        Expect{form->lbNote, {24, 8, 100, 12}}, Expect{form->btEnd, {136, 8, 99, 22}},
        Expect{form->edText, {8, 184, 120, 30}}}) {
    QWidget* widget = view->ControlWidget(*e.control);
    ASSERT_NE(widget, nullptr) << e.control->Name();
    EXPECT_EQ(widget->geometry(), e.bounds) << e.control->Name();
    // btEnd stores a font of its own with the same face, while the other controls store none and
    // get the form's.
    EXPECT_EQ(widget->font().families(), families) << e.control->Name();
  }
  EXPECT_EQ(Widget<QPushButton>(form->btGo)->text(), QString::fromUtf8("ファイル作成"));
  EXPECT_FALSE(Widget<QPushButton>(form->btGo)->isEnabled());
  EXPECT_TRUE(Widget<QPushButton>(form->btEnd)->isEnabled());
  EXPECT_EQ(Widget<QPushButton>(form->btEnd)->palette().color(QPalette::ButtonText),
            QColor(Qt::red));
  EXPECT_EQ(Widget<QLabel>(form->lbNote)->text(), QString::fromUtf8("注意"));
  EXPECT_EQ(Widget<QGroupBox>(form->rgMode)->title(), QString::fromUtf8("同名ファイルの処理"));
  const std::vector<QRadioButton*> radios = Radios();
  ASSERT_EQ(radios.size(), 3u);
  EXPECT_EQ(radios[1]->text(), QString::fromUtf8("追加"));
  EXPECT_TRUE(radios[0]->isChecked());
  // One column: the items stand one below the other.
  EXPECT_EQ(radios[0]->x(), radios[2]->x());
  EXPECT_LT(radios[0]->y(), radios[1]->y());
  // 89 is the height of the group, so the second of the three items must end inside it.
  EXPECT_LT(radios[1]->geometry().bottom(), 89);

  auto* editor = Widget<QPlainTextEdit>(form->edText);
  // The description stores a single line, and the text made from a list of lines ends each one
  // with a break.
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("edText\n"));
  EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Lines wrap at the widget's width even though the horizontal scroll bar is always shown.
  EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  // Shapes lie under everything else.
  EXPECT_EQ(w->children().indexOf(view->ControlWidget(*form->shBack)), 0);
}

TEST_F(FormViewTest, TabOrderFollowsTheModelAndFocusStartsAtTheFirstStop) {
  QWidget* check = Widget<QCheckBox>(form->cbOpt);
  // Asks the window for its focus widget, not the application, so the answer does not depend on
  // the window being active.
  EXPECT_EQ(view->Window()->focusWidget(), check);
  // cbOpt (0) -> btGo (1) -> rgMode (2, once: its selected item) -> btEnd (3) -> edText (4)
  EXPECT_EQ(NextStop(check), view->ControlWidget(*form->btGo));
  // The group is a single stop, its selected item. From there Tab must leave the group, without
  // visiting the other two items.
  EXPECT_EQ(NextStop(view->ControlWidget(*form->btGo)), Radios()[0]);
  EXPECT_EQ(NextStop(Radios()[0]), view->ControlWidget(*form->btEnd));
  EXPECT_EQ(NextStop(view->ControlWidget(*form->btEnd)), view->ControlWidget(*form->edText));
  // Selecting from the model has to move the tab stop too, or Tab would enter the group at an item
  // that is no longer chosen.
  form->rgMode->SetItemIndex(2);
  EXPECT_EQ(NextStop(view->ControlWidget(*form->btGo)), Radios()[2]);
  EXPECT_EQ(NextStop(Radios()[2]), view->ControlWidget(*form->btEnd));
}

// The arrow keys choose within the group, round past the ends, and the focus follows.
TEST_F(FormViewTest, ArrowKeysChooseTheNextOrPreviousItem) {
  Radios()[0]->setFocus();
  auto press = [this](Qt::Key key) {
    // When the window is not active no widget may have the focus, and the key then goes to the
    // first button. The expected sequence still has to hold, so the step must count from the
    // chosen item and not from the button that got the key.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : Radios()[0];
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focused, &event);
    Settle();
    return form->rgMode->ItemIndex();
  };
  // From item 0 the steps are Down to 1, Right to 2, Down round the end to 0, Up round the start
  // to 2, and Left to 1.
  EXPECT_EQ(press(Qt::Key_Down), 1);
  // Focus can be checked only in an active window, which the desktop may not grant.
  EXPECT_TRUE(Radios()[1]->hasFocus() || !view->Window()->isActiveWindow());
  EXPECT_EQ(press(Qt::Key_Right), 2);
  EXPECT_EQ(press(Qt::Key_Down), 0);
  EXPECT_EQ(press(Qt::Key_Up), 2);
  EXPECT_EQ(press(Qt::Key_Left), 1);
  // Five keys give five entries: a key runs OnClick once, just as a click on another item does.
  EXPECT_EQ(form->log,
            (std::vector<std::string>{"mode 1", "mode 2", "mode 0", "mode 2", "mode 1"}));
}

// Under a dark desktop theme the red caption keeps the light face it was chosen for.
TEST_F(FormViewTest, AColouredCaptionKeepsALightFaceUnderADarkTheme) {
  const QPalette light = view->Window()->palette();
  QPalette dark = light;
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ButtonText, Qt::white);
  view->Window()->setPalette(dark);
  // Makes the view work out its colours again from the palette just set.
  view->Changed(*form);
  const QPalette end = Widget<QPushButton>(form->btEnd)->palette();
  EXPECT_EQ(end.color(QPalette::ButtonText), QColor(Qt::red));
  // Lightness runs from 0 to 255. The dark face set above has 53, so passing 200 means that btEnd
  // did not take it.
  EXPECT_GT(end.color(QPalette::Button).lightness(), 200);
  // The other buttons follow the theme.
  EXPECT_EQ(Widget<QPushButton>(form->btGo)->palette().color(QPalette::Button),
            QColor(0x35, 0x35, 0x35));
  view->Window()->setPalette(light);
}

// The group's frame line runs through the middle of its caption, not below it.
TEST_F(FormViewTest, TheGroupCaptionSitsOnItsFrameLine) {
  QGroupBox* group = Widget<QGroupBox>(form->rgMode);
  // The group is painted into an image and single pixels are read. Widget coordinates serve as
  // image coordinates, which holds at a device pixel ratio of 1.
  const QImage image = group->grab().toImage();
  const int middle = QFontMetrics(group->font()).height() / 2;
  const QRgb line = group->palette().color(QPalette::Mid).rgb();
  const QRgb face = group->palette().color(QPalette::Window).rgb();
  // Column 2 lies left of the caption and the column read below, 4 from the right edge, lies past
  // it. Both must show the line at the caption's middle row, while two rows higher there is only
  // the face.
  EXPECT_EQ(image.pixel(2, middle), line);
  EXPECT_EQ(image.pixel(2, middle - 2), face);
  EXPECT_EQ(image.pixel(group->width() - 4, middle), line);
  // The caption interrupts the line: no line colour between its letters' edges there.
  EXPECT_NE(image.pixel(7, middle), line);
}

TEST_F(FormViewTest, ModelChangesShowAtOnce) {
  form->SetCaption("新しい題名");
  EXPECT_EQ(view->Window()->windowTitle(), QString::fromUtf8("新しい題名"));
  form->btGo->SetEnabled(true);
  EXPECT_TRUE(Widget<QPushButton>(form->btGo)->isEnabled());
  form->cbOpt->SetChecked(true);
  EXPECT_TRUE(Widget<QCheckBox>(form->cbOpt)->isChecked());
  form->rgMode->SetItemIndex(2);
  EXPECT_TRUE(Radios()[2]->isChecked());
  EXPECT_FALSE(Radios()[0]->isChecked());
  // An index of -1 means that no item is chosen. Qt does not let the checked button of an
  // exclusive group be unchecked by setChecked(false), so a view that relied on that alone could
  // leave an item checked.
  form->rgMode->SetItemIndex(-1);
  for (QRadioButton* r : Radios()) EXPECT_FALSE(r->isChecked());
  // Each of the three line ends, "\r\n", "\r" and "\n", must become one break, so the pair must
  // not count twice.
  form->edText->SetText("a\r\nb\rc\n");
  EXPECT_EQ(Widget<QPlainTextEdit>(form->edText)->toPlainText(), QStringLiteral("a\nb\nc\n"));
  form->lbNote->SetVisible(false);
  // The form is on screen, but isHidden asks about the label itself.
  EXPECT_TRUE(view->ControlWidget(*form->lbNote)->isHidden());
  form->btEnd->SetBounds(1, 2, 30, 40);
  EXPECT_EQ(view->ControlWidget(*form->btEnd)->geometry(), QRect(1, 2, 30, 40));
  form->SetLeft(300);
  // The window system may carry out a move later than the call, so the loop has to run before the
  // position is read. The top stays at the stored 74.
  Settle();
  EXPECT_EQ(view->Window()->pos(), QPoint(300, 74));
  form->Hide();
  EXPECT_FALSE(view->Window()->isVisible());
}

TEST_F(FormViewTest, UserClicksGoThroughTheModelsRules) {
  Widget<QCheckBox>(form->cbOpt)->click();
  EXPECT_TRUE(form->cbOpt->Checked());
  Widget<QCheckBox>(form->cbOpt)->click();
  EXPECT_FALSE(form->cbOpt->Checked());
  EXPECT_EQ(form->log, (std::vector<std::string>{"opt on", "opt off"}));
  form->log.clear();

  // The selected item again: nothing; another item: moves and runs the handler once.
  Radios()[0]->click();
  // Clicking the selected item must not uncheck it. That no handler ran shows in the log below,
  // which holds only the entry of the second click.
  EXPECT_TRUE(Radios()[0]->isChecked());
  EXPECT_EQ(form->rgMode->ItemIndex(), 0);
  Radios()[1]->click();
  EXPECT_EQ(form->rgMode->ItemIndex(), 1);
  EXPECT_TRUE(Radios()[1]->isChecked());
  EXPECT_FALSE(Radios()[0]->isChecked());
  EXPECT_EQ(form->log, (std::vector<std::string>{"mode 1"}));
  form->log.clear();

  // A click whose handler replaces the items: the clicked button goes while it is still
  // reporting the click.
  form->newModes = {"一", "二", "三", "四"};
  {
    // The button is kept in a pointer because after the release it is no longer in Radios(). The
    // events are sent by hand so that the button goes through its own mouse handling, which is
    // still under way when the handler replaces it. The pointer must not be used after the
    // release.
    QRadioButton* third = Radios()[2];
    const QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, third->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, third->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(third, &press);
    QApplication::sendEvent(third, &release);
  }
  EXPECT_EQ(form->log, (std::vector<std::string>{"mode 2"}));
  // Fetched anew: the three old buttons may still exist, but they are hidden and Radios() leaves
  // them out.
  ASSERT_EQ(Radios().size(), 4u);
  EXPECT_EQ(Radios()[3]->text(), QString::fromUtf8("四"));
  // The choice belongs to the index, not to the text: item 2 was clicked in the old list, so item
  // 2 of the new list is checked.
  EXPECT_TRUE(Radios()[2]->isChecked());
  // Gives the replaced buttons the time to be deleted, so a fault in that would show before the
  // test goes on.
  Settle();
  form->log.clear();

  // A disabled button takes no click; enabled by the model, it does.
  Widget<QPushButton>(form->btGo)->click();
  EXPECT_TRUE(form->log.empty());
  form->btGo->SetEnabled(true);
  Widget<QPushButton>(form->btGo)->click();
  EXPECT_EQ(form->log, (std::vector<std::string>{"go"}));

  // The user's edits reach the model with the platform's line ends.
  auto* editor = Widget<QPlainTextEdit>(form->edText);
  // Setting the text on the widget stands for typing. The model gets "\r\n" for the break and no
  // extra break at the end, unlike the text made from stored lines.
  editor->setPlainText(QStringLiteral("x\ny"));
  EXPECT_EQ(form->edText->Text(), "x\r\ny");
}

TEST_F(FormViewTest, AnExceptionFromAClickHandlerIsShownAndTheWindowGoesOn) {
  form->btGo->SetEnabled(true);
  form->failGo = true;
  QString text;
  // The error box opens while click() is still running, so the action that answers it has to be
  // registered before the click.
  When([] { return OpenMessageBox() != nullptr; },
       [&] {
         text = OpenMessageBox()->text();
         OpenMessageBox()->accept();
       });
  Widget<QPushButton>(form->btGo)->click();
  // The exception ends in a box and does not pass up through Qt's signal code into the test. The
  // message gets a full stop added.
  EXPECT_EQ(text, QString::fromUtf8("作成できません."));
  form->failGo = false;
  Widget<QPushButton>(form->btGo)->click();
  // The first "go" is from the click that failed, as the handler logs before it throws.
  EXPECT_EQ(form->log, (std::vector<std::string>{"go", "go"}));
}

// A form with no default and no cancel button, as the confirmation dialog: Enter presses the
// focused button, Escape does nothing.
TEST_F(FormViewTest, EnterPressesTheFocusedButtonAndEscapeDoesNothing) {
  QWidget* end = view->ControlWidget(*form->btEnd);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key is sent straight to the button, so the test does not need an active window.
  QApplication::sendEvent(end, &escape);
  Settle();
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(view->Window()->isVisible());
  EXPECT_TRUE(form->log.empty());
  // Return and the keypad's Enter are different keys to Qt, and the second comes with the keypad
  // modifier. Both must press the button once each.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent enter(QEvent::KeyPress, key,
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::sendEvent(end, &enter);
  }
  EXPECT_EQ(form->log, (std::vector<std::string>{"end", "end"}));
}

TEST_F(FormViewTest, UserMovesAreReportedAsTheFramePosition) {
  view->Window()->move(400, 300);
  // The new position comes back through the window system, hence a wait with a limit of its own.
  // 400 and 300 both differ from the stored 158 and 74, so old values cannot pass.
  ASSERT_TRUE(RunUntil([&] { return form->Left() == 400; }, std::chrono::seconds(5)));
  EXPECT_EQ(form->Top(), 300);
}

TEST_F(FormViewTest, CloseBoxOfTheMainFormEndsTheProgram) {
  view->Window()->close();
  EXPECT_TRUE(view->Window()->isVisible());  // the model decides, not Qt
  // The end comes from the loop, after close() has returned.
  ASSERT_TRUE(RunUntil([&] { return application->Terminated(); }));
}

TEST_F(FormViewTest, CloseBoxOfAnotherFormHidesIt) {
  TFmSample* second = nullptr;
  application->CreateForm(second);
  second->Show();
  auto* secondView = dynamic_cast<QtFormView*>(second->View());
  // No loop runs between this call and the checks, so the form must be hidden by the time close()
  // returns.
  secondView->Window()->close();
  EXPECT_FALSE(second->Visible());
  EXPECT_FALSE(secondView->Window()->isVisible());
  EXPECT_FALSE(application->Terminated());
}

TEST_F(FormViewTest, DisabledFormTakesNoInput) {
  form->SetEnabled(false);
  EXPECT_FALSE(view->Window()->isEnabled());
  // Qt disables the children together with their window, so the click is ignored and the model
  // stays unchecked.
  Widget<QCheckBox>(form->cbOpt)->click();
  EXPECT_FALSE(form->cbOpt->Checked());
  form->SetEnabled(true);
  EXPECT_TRUE(view->Window()->isEnabled());
  // Enabling the form must give back each control's own state: btGo was stored disabled and was
  // never enabled here.
  EXPECT_FALSE(Widget<QPushButton>(form->btGo)->isEnabled());  // its own state stays
}

TEST_F(FormViewTest, ShowBringsAMinimisedWindowBack) {
  QWidget* w = view->Window();
  // In the first round the form counts as shown all along, so Show must restore the window even
  // though the model's visibility does not change. In the second round the window was hidden while
  // minimised and must not come back minimised.
  for (bool hiddenMeanwhile : {false, true}) {
    w->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(w->isMinimized());
    if (hiddenMeanwhile) form->Hide();
    form->Show();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized()) << hiddenMeanwhile;
  }
}

// A modal form is a dialog of the window that opened it, and so is an error box opened from
// inside it; whatever waits below the newest dialog takes no input.
TEST_F(FormViewTest, DialogsBelongToTheWindowThatOpenedThem) {
  TFmSample* dialog = nullptr;
  application->CreateForm(dialog);
  auto dialogWindow = [&]() -> QWidget* {
    // The view is asked for at each call, since the new form may have none until it is shown. The
    // result stays null until the window is visible.
    auto* v = dynamic_cast<QtFormView*>(dialog->View());
    return v && v->Window()->isVisible() ? v->Window() : nullptr;
  };
  QWindow* dialogParent = nullptr;
  Qt::WindowType dialogType = Qt::Window;
  // These start with the values that would fail, so an action that never runs cannot pass
  // unnoticed.
  bool mainEnabled = true;
  QWindow* boxParent = nullptr;
  bool dialogEnabledUnderBox = true;
  When([&] { return dialogWindow() != nullptr; },
       [&] {
         QWidget* w = dialogWindow();
         dialogParent = w->windowHandle()->transientParent();
         dialogType = w->windowType();
         mainEnabled = view->Window()->isEnabled();
         // Registered before HandleException, which does not return until the box is answered. The
         // box's loop runs inside that of ShowModal, so three windows are stacked at this point.
         When([] { return OpenMessageBox() != nullptr; },
              [&] {
                QMessageBox* box = OpenMessageBox();
                boxParent = box->windowHandle()->transientParent();
                dialogEnabledUnderBox = w->isEnabled();
                box->accept();
              });
         application->HandleException(Exception("inside the dialog"));
         // Ends ShowModal with this result. It can run only after the box is gone, because the
         // call above waits for it.
         dialog->SetModalResult(mrOk);
       });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(dialogParent, view->Window()->windowHandle());
  EXPECT_EQ(dialogType, Qt::Dialog);
  EXPECT_FALSE(mainEnabled);
  // A null parent has to fail here, or the comparison below could pass with null on both sides.
  ASSERT_NE(boxParent, nullptr);
  EXPECT_EQ(boxParent, dynamic_cast<QtFormView*>(dialog->View())->Window()->windowHandle());
  EXPECT_FALSE(dialogEnabledUnderBox);
  // Once the dialog has closed, the window below it must take input again.
  EXPECT_TRUE(view->Window()->isEnabled());
}

TEST_F(FormViewTest, PaintingIsReportedFromTheLoop) {
  int painted = 0;
  form->OnPaint = [&](TObject*) { ++painted; };
  // repaint() paints before it returns, so a handler called directly from the paint event would
  // already have been counted.
  view->Window()->repaint();
  EXPECT_EQ(painted, 0);  // never from inside Qt's painting
  // At least one call is asked for, not exactly one, since the window system may cause further
  // paints.
  ASSERT_TRUE(RunUntil([&] { return painted > 0; }));
}

}  // namespace
}  // namespace platform::qt::test
