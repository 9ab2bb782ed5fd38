/*
 * Checks the tray and popup menus of the Qt backend against the program's own model of them.
 * Pictures become pixmaps, tray activations become pairs of mouse messages, and a tray icon that
 * finds no notification area is refused at once or after a wait. The menu tests load a form from a
 * description, open its menu and compare Qt's actions with the items; a choice made in Qt goes
 * back to the item's handler through the event loop, so those tests turn the loop before they look
 * at the result.
 */
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/winapi/ShellApi.h"
#include "platform/core/winapi/Windows.h"
#include "platform/qt/QtPictures.h"
#include "platform/qt/QtPopupMenu.h"
#include "platform/qt/QtTray.h"

namespace platform::qt::test {
namespace {

/* XPM */
const char* const kDot[] = {
    "4 4 2 1", ". c #FF0000", "  c None", " .. ", "....", "....", " .. ",
};

// The corners of the drawing are blank, a colour given as None, so pixel (0, 0) is transparent
// while (1, 1) is red. Text that is no XPM gives a null pixmap, not an exception.
TEST(PicturesTest, XpmRowsBecomeAPixmap) {
  App();
  const QPixmap pixmap = PixmapFromPicture(*MakePicture("dot", kDot));
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_EQ(pixmap.size(), QSize(4, 4));
  const QImage image = pixmap.toImage();
  EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_TRUE(PixmapFromPicture(Picture{"bad", {"not an xpm"}}).isNull());
}

TEST(TrayMouseTest, CallsOfAStatusNotifierHostBecomeTheShellsMouseMessages) {
  using R = QSystemTrayIcon;
  // Activate is the host's "open": what a double click on the icon does.
  EXPECT_EQ(MouseMessagesFor(R::Trigger), std::make_pair(WM_LBUTTONDBLCLK, WM_LBUTTONUP));
  // Trigger and DoubleClick give the same pair, so a handler cannot tell them apart. An unknown
  // reason gives two zeros, which stand for no message.
  EXPECT_EQ(MouseMessagesFor(R::DoubleClick), std::make_pair(WM_LBUTTONDBLCLK, WM_LBUTTONUP));
  EXPECT_EQ(MouseMessagesFor(R::Context), std::make_pair(WM_RBUTTONDOWN, WM_RBUTTONUP));
  EXPECT_EQ(MouseMessagesFor(R::MiddleClick), std::make_pair(WM_MBUTTONDOWN, WM_MBUTTONUP));
  EXPECT_EQ(MouseMessagesFor(R::Unknown), std::make_pair(0u, 0u));
}

// The callback message is WM_USER, which the windows in these tests listen for, and the id 1 is
// the one they look the icon up with.
NOTIFYICONDATAA Record(HWND window) {
  NOTIFYICONDATAA record;
  record.cbSize = 88;
  record.hWnd = window;
  record.uID = 1;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = WM_USER;
  return record;
}

using NoWaitTrayTest = QtSystemTest;

// The fixture's default options set the wait to 0 ms. The backend is called directly, so the
// refusal is its own return value and not a later message.
TEST_F(NoWaitTrayTest, WithoutANotificationAreaAndNoWaitTheAddIsRefusedAtOnce) {
  const NOTIFYICONDATAA record = Record(AllocateHWnd([](TMessage&) {}));
  EXPECT_FALSE(backend->NotifyIcon(NIM_ADD, record, MakePicture("dot", kDot)));
  EXPECT_EQ(backend->Tray().Icon(record.hWnd, 1), nullptr);
  DeallocateHWnd(record.hWnd);
}

// The options go through the base constructor because the backend is built there; changing them in
// this class's constructor body would come too late for the 300 ms wait.
class NoTrayTest : public QtSystemTest {
 protected:
  NoTrayTest() : QtSystemTest(Waiting()) {}
  static QtBackend::Options Waiting() {
    QtBackend::Options options = TestOptions();
    options.trayHostWait = std::chrono::milliseconds(300);
    return options;
  }
};

// While the wait runs, the add counts as accepted: a change to the icon succeeds although the tray
// has none yet. The refusal then comes as a callback message with NIN_REFUSED, and the icon's
// record is gone, so the same change fails. Both time checks use 250 ms, which leaves 50 ms of
// play below the 300 ms wait.
TEST_F(NoTrayTest, WithoutANotificationAreaTheAddIsTakenInThenRefusedAfterTheWait) {
  std::vector<LPARAM> told;
  const NOTIFYICONDATAA record = Record(AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER) told.push_back(m.LParam);
  }));
  // The program goes on meanwhile: the add returns at once.
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, record));
  EXPECT_LT(clock.elapsed(), 250);
  EXPECT_EQ(backend->Tray().Icon(record.hWnd, 1), nullptr);
  EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, record));
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_GE(clock.elapsed(), 250);
  EXPECT_EQ(told, (std::vector<LPARAM>{NIN_REFUSED}));
  EXPECT_TRUE(System::Current().NotifyIcons().empty());
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, record));
  DeallocateHWnd(record.hWnd);
}

// Here the expected result is that RunUntil runs out of time. Its 600 ms are twice the wait, so a
// refusal that the delete failed to cancel would still arrive within it.
TEST_F(NoTrayTest, AnIconDeletedWhileWaitingIsNotRefusedLater) {
  std::vector<LPARAM> told;
  const NOTIFYICONDATAA record = Record(AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER) told.push_back(m.LParam);
  }));
  EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, record));
  EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, record));
  EXPECT_FALSE(RunUntil([&] { return !told.empty(); }, std::chrono::milliseconds(600)));
  DeallocateHWnd(record.hWnd);
}

// The menu has an item with a handler, a submenu with a marked item, a separator, a disabled item
// and a hidden one. The handlers share one method, which notes the name of the item that sent the
// click.
class TFmMenu : public TForm {
 public:
  explicit TFmMenu(TComponent* owner) : TForm(owner) {
    RegisterField("mn", mn);
    RegisterField("mnOpt", mnOpt);
    RegisterField("mnB", mnB);
    RegisterMethod("click", [this](TObject* sender) {
      chosen.push_back(dynamic_cast<TComponent*>(sender)->Name());
    });
  }
  const ComponentDesc* Description() const override {
    using S = std::string;
    static const ComponentDesc d{
        "TFmMenu",
        "FmMenu",
        {},
        {{"TPopupMenu",
          "mn",
          {},
          {
              {"TMenuItem",
               "mnOpt",
               {{"Caption", S("オプション")}, {"OnClick", Handler{"click"}}},
               {}},
              {"TMenuItem",
               "mnSub",
               {{"Caption", S("同名ファイルの処理")}},
               {{"TMenuItem",
                 "mnA",
                 {{"Caption", S("問い合わせる")}, {"Checked", true}, {"OnClick", Handler{"click"}}},
                 {}},
                {"TMenuItem", "mnB", {{"Caption", S("追加")}, {"OnClick", Handler{"click"}}}, {}}}},
              {"TMenuItem", "n5", {{"Caption", S("-")}}, {}},
              {"TMenuItem",
               "mnOff",
               {{"Caption", S("無効")}, {"Enabled", false}, {"OnClick", Handler{"click"}}},
               {}},
              {"TMenuItem", "mnHidden", {{"Caption", S("隠し")}, {"Visible", false}}, {}},
          }}}};
    return &d;
  }
  TPopupMenu* mn = nullptr;
  TMenuItem* mnOpt = nullptr;
  TMenuItem* mnB = nullptr;
  std::vector<std::string> chosen;
};

class PopupMenuTest : public QtSystemTest {
 protected:
  // CreateForm sets the pointer through a reference. The member's nullptr initializer has already
  // run by then, so it does not wipe the result.
  PopupMenuTest() { application->CreateForm(form); }
  // Asks for the current menu on each call, so after another Popup the list must be fetched again
  // and older action pointers no longer used.
  QList<QAction*> Actions() { return backend->Menus().Menu()->actions(); }
  TFmMenu* form = nullptr;
};

// Five items at the top level give four actions: mnOpt at 0, mnSub at 1, the separator at 2 and
// mnOff at 3. The caption "-" is what makes n5 a separator.
TEST_F(PopupMenuTest, MenuIsBuiltFromTheModelAtEveryPopup) {
  form->mn->Popup(120, 80);
  QMenu* menu = backend->Menus().Menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  const QList<QAction*> actions = Actions();
  ASSERT_EQ(actions.size(), 4);  // the hidden item is left out
  EXPECT_EQ(actions[0]->text(), QString::fromUtf8("オプション"));
  EXPECT_FALSE(actions[0]->isChecked());
  ASSERT_NE(actions[1]->menu(), nullptr);
  const QList<QAction*> sub = actions[1]->menu()->actions();
  ASSERT_EQ(sub.size(), 2);
  EXPECT_TRUE(sub[0]->isChecked());
  EXPECT_FALSE(sub[1]->isChecked());
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_FALSE(actions[3]->isEnabled());

  // A later popup shows the model as it is then.
  form->mnOpt->SetChecked(true);
  form->mn->Popup(10, 10);
  EXPECT_TRUE(Actions()[0]->isChecked());
}

// The handler runs after trigger has returned, so it may open a dialog or destroy the menu without
// Qt's menu code still being on the stack. Choosing mnB leaves it unmarked: marks are changed by
// the program.
TEST_F(PopupMenuTest, ChoosingAnItemRunsItsHandlerLaterAndSetsNoMark) {
  form->mn->Popup(120, 80);
  QAction* b = Actions()[1]->menu()->actions()[1];
  b->trigger();
  EXPECT_TRUE(form->chosen.empty());  // from the loop, not from inside Qt's menu
  ASSERT_TRUE(RunUntil([&] { return !form->chosen.empty(); }));
  EXPECT_EQ(form->chosen, (std::vector<std::string>{"mnB"}));
  EXPECT_FALSE(form->mnB->Checked());
}

// The Qt menu belongs to the backend and outlives the model, so its action can still be triggered.
// By then the item is destroyed along with the menu that owns it, and the choice must not reach
// it.
TEST_F(PopupMenuTest, AChoiceAfterTheMenuModelIsGoneDoesNothing) {
  Owned<TPopupMenu> menu = MakeOwnerless<TPopupMenu>();
  TMenuItem& item = Make<TMenuItem>(*menu);
  item.SetCaption("x");
  bool clicked = false;
  item.OnClick = [&](TObject*) { clicked = true; };
  menu->Items().Add(item);
  menu->Popup(120, 80);
  QAction* action = Actions()[0];
  menu.reset();
  action->trigger();
  Settle();
  EXPECT_FALSE(clicked);
}

// The first Sync updates the existing actions, which the equal pointer for mnOpt proves. Hiding
// mnOpt changes the set of items, so the second Sync rebuilds: three actions remain and the
// submenu moves from index 1 to 0. Action pointers taken before such a rebuild must not be used
// after it, which is why the test fetches them anew.
TEST_F(PopupMenuTest, AMirrorFollowsTheModelsMarksAndItemsAndReportsChoices) {
  QtMenuMirror mirror(*form->mn);
  QAction* opt = mirror.Menu().actions()[0];
  QAction* b = mirror.Menu().actions()[1]->menu()->actions()[1];
  EXPECT_FALSE(b->isChecked());
  // Marks and states change in place: a tray host holding the items keeps them.
  form->mnB->SetChecked(true);
  form->mnOpt->Enabled = false;
  mirror.Sync();
  ASSERT_EQ(mirror.Menu().actions()[0], opt);
  EXPECT_FALSE(opt->isEnabled());
  EXPECT_TRUE(mirror.Menu().actions()[1]->menu()->actions()[1]->isChecked());
  // Other items: built anew.
  form->mnOpt->Visible = false;
  mirror.Sync();
  ASSERT_EQ(mirror.Menu().actions().size(), 3);
  EXPECT_EQ(mirror.Menu().actions()[0]->menu()->actions()[1]->text(), QString::fromUtf8("追加"));
  mirror.Menu().actions()[0]->menu()->actions()[1]->trigger();
  ASSERT_TRUE(RunUntil([&] { return !form->chosen.empty(); }));
  EXPECT_EQ(form->chosen, (std::vector<std::string>{"mnB"}));
  // The mirror hears of the model's end and drops its pointer; a Sync after that must do nothing.
  form->DestroyComponent(form->mn);
  EXPECT_EQ(mirror.Model(), nullptr);
  mirror.Sync();
}

}  // namespace
}  // namespace platform::qt::test
