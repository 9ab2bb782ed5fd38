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

TEST(TrayMouseTest, ActivationsBecomeTheShellsMouseMessages) {
  using R = QSystemTrayIcon;
  EXPECT_EQ(MouseMessagesFor(R::Trigger), std::make_pair(WM_LBUTTONDOWN, WM_LBUTTONUP));
  // The first click of a double click came as Trigger: this is the second one only.
  EXPECT_EQ(MouseMessagesFor(R::DoubleClick), std::make_pair(WM_LBUTTONDBLCLK, WM_LBUTTONUP));
  EXPECT_EQ(MouseMessagesFor(R::Context), std::make_pair(WM_RBUTTONDOWN, WM_RBUTTONUP));
  EXPECT_EQ(MouseMessagesFor(R::MiddleClick), std::make_pair(WM_MBUTTONDOWN, WM_MBUTTONUP));
  EXPECT_EQ(MouseMessagesFor(R::Unknown), std::make_pair(0u, 0u));
}

class NoTrayTest : public QtSystemTest {
 protected:
  NoTrayTest() : QtSystemTest(Waiting()) {}
  static QtBackend::Options Waiting() {
    QtBackend::Options options = TestOptions();
    options.trayHostWait = std::chrono::milliseconds(300);
    return options;
  }
};

TEST_F(NoTrayTest, WithoutANotificationAreaTheAddIsRefusedAfterABoundedWait) {
  NOTIFYICONDATAA record;
  record.cbSize = 88;
  record.hWnd = AllocateHWnd([](TMessage&) {});
  record.uID = 1;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = WM_USER;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(backend->NotifyIcon(NIM_ADD, record, MakePicture("dot", kDot)));
  EXPECT_GE(clock.elapsed(), 250);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(backend->Tray().Icon(record.hWnd, 1), nullptr);
  EXPECT_FALSE(backend->NotifyIcon(NIM_MODIFY, record, nullptr));
  DeallocateHWnd(record.hWnd);
}

TEST_F(NoTrayTest, AQuitDuringTheWaitForAHostEndsTheProgramOnlyAfterTheAdd) {
  NOTIFYICONDATAA record;
  record.cbSize = 88;
  record.hWnd = AllocateHWnd([](TMessage&) {});
  record.uID = 1;
  record.uFlags = NIF_ICON;
  QTimer::singleShot(20, [] {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  });
  EXPECT_FALSE(backend->NotifyIcon(NIM_ADD, record, MakePicture("dot", kDot)));
  EXPECT_TRUE(backend->EndRequested());
  // Nothing of the end reached the program inside the add: not even its own message loop, run
  // right after, finds it.
  application->ProcessMessages();
  EXPECT_FALSE(System::Current().QuitTaken());
  EXPECT_TRUE(RunUntil([&] { return application->Terminated(); }));
  DeallocateHWnd(record.hWnd);
}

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
  PopupMenuTest() { application->CreateForm(form); }
  QList<QAction*> Actions() { return backend->Menus().Menu()->actions(); }
  TFmMenu* form = nullptr;
};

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

TEST_F(PopupMenuTest, ChoosingAnItemRunsItsHandlerLaterAndSetsNoMark) {
  form->mn->Popup(120, 80);
  QAction* b = Actions()[1]->menu()->actions()[1];
  b->trigger();
  EXPECT_TRUE(form->chosen.empty());  // from the loop, not from inside Qt's menu
  ASSERT_TRUE(RunUntil([&] { return !form->chosen.empty(); }));
  EXPECT_EQ(form->chosen, (std::vector<std::string>{"mnB"}));
  EXPECT_FALSE(form->mnB->Checked());
}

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

}  // namespace
}  // namespace platform::qt::test
