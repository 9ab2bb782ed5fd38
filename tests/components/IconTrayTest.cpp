/*
 * Checks the tray icon component by the calls it makes to a simulated notification area, which
 * records every call, refused ones included. The first fixture covers registration: an icon
 * written to an unregistered tray is an add, a write to a registered one is a modify, and emptying
 * the icon or destroying the tray is a delete. The second fixture loads one tray, posts mouse
 * messages to its window and compares a log of the events in the order they fired. Posted messages
 * take effect only when the loop is pumped, and some tests use that gap to change the cursor, the
 * keys or the registration in between.
 */
#include "components/IconTray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPictures.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/winapi/ShellApi.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"
#include "platform/sim/SimSystem.h"

namespace {

using namespace platform;
using Calls = std::vector<sim::SimBackend::NotifyCall>;

// Gives each test a fresh simulated system, an application with one form, and two icons whose
// pictures tell them apart in the recorded calls.
class IconTrayTest : public ::testing::Test {
 protected:
  IconTrayTest() {
    on.SetPicture(test_pictures::On());
    off.SetPicture(test_pictures::Off());
  }
  Calls& calls() { return sys.sim().notifyCalls; }
  // The tray with the picture already in place, as read from a description, then loaded.
  TIconTray& LoadedTray(const TIcon* icon = nullptr) {
    auto& tray = Make<TIconTray>(form);
    // Assigning to the tray's own icon makes no call by itself; Loaded then makes the add, or
    // nothing if the icon is empty.
    if (icon) tray.Icon().Assign(icon);
    tray.Loaded();
    return tray;
  }

  // Declared first so that the simulated system is there before the application and the form are
  // made, and is still there while they are destroyed.
  sim::SimSystem sys;
  TApplication app;
  TForm& form = Make<TForm>(app);
  TIcon on, off;
};

TEST_F(IconTrayTest, LoadingWithAnIconAddsItOnceWithTheFullRecord) {
  auto& tray = LoadedTray(&on);
  ASSERT_EQ(calls().size(), 1u);
  const auto& call = calls()[0];
  EXPECT_EQ(call.action, NIM_ADD);
  // Six four-byte fields and a 64-byte tip make 88, the size of the record's oldest layout.
  EXPECT_EQ(call.record.cbSize, 88u);
  EXPECT_EQ(call.record.uID, 1u);
  // The message, icon and tip flags together: 1 + 2 + 4.
  EXPECT_EQ(call.record.uFlags, 7u);
  // WM_USER, the message the window then receives for mouse events.
  EXPECT_EQ(call.record.uCallbackMessage, 0x0400u);
  EXPECT_NE(call.record.hWnd, 0u);
  EXPECT_EQ(call.record.hIcon, tray.Icon().Handle());
  EXPECT_EQ(call.picture, test_pictures::On());
  EXPECT_STREQ(call.record.szTip, "");
  // Without HideMainForm the application is left alone.
  EXPECT_TRUE(app.ShowMainForm);
  EXPECT_TRUE(sys.sim().applicationWindowVisible);
}

// An empty icon was not registered, so there is nothing to delete at destruction either.
TEST_F(IconTrayTest, LoadingWithAnEmptyIconCallsNothingAndDestroyingCallsNothing) {
  auto& tray = LoadedTray();
  form.DestroyComponent(&tray);
  EXPECT_TRUE(calls().empty());
}

// The icon is empty here, so hiding the main form does not depend on an icon being shown.
TEST_F(IconTrayTest, HideMainFormKeepsTheMainWindowAndTaskBarButtonHidden) {
  auto& tray = Make<TIconTray>(form);
  tray.SetHideMainForm(true);
  tray.Loaded();
  EXPECT_FALSE(app.ShowMainForm);
  EXPECT_FALSE(sys.sim().applicationWindowVisible);
}

// The tray on the designed form makes no call but still uses up id 2, so the two recorded adds
// carry 1 and 3. Each tray has a window of its own, which keeps their callbacks apart.
TEST_F(IconTrayTest, EachIconTakesTheNextIdDesignModeIncluded) {
  auto& first = LoadedTray(&on);
  TForm& designed = Make<TForm>(app);
  designed.SetDesigning(true);
  Make<TIconTray>(designed);
  auto& third = LoadedTray(&on);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].record.uID, 1u);
  EXPECT_EQ(calls()[1].record.uID, 3u);
  EXPECT_NE(calls()[0].record.hWnd, calls()[1].record.hWnd);
  (void)first;
  (void)third;
}

// Six icon writes make five calls, since clearing an icon that is not registered sends nothing.
// The hint set before the first add is kept and travels with it.
TEST_F(IconTrayTest, WritingIconAddsModifiesDeletesAndAddsAgain) {
  auto& tray = Make<TIconTray>(form);  // made by code: no Loaded
  tray.SetHint("tip");                 // empty icon: nothing to show yet
  EXPECT_TRUE(calls().empty());
  tray.SetIcon(&on);
  tray.SetIcon(&on);  // the same image is sent again
  tray.SetIcon(&off);
  tray.SetIcon(nullptr);
  tray.SetIcon(nullptr);  // unregistered: no call
  tray.SetIcon(&on);
  std::vector<DWORD> actions;
  for (const auto& c : calls()) actions.push_back(c.action);
  EXPECT_EQ(actions, (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_MODIFY, NIM_DELETE, NIM_ADD}));
  EXPECT_EQ(calls()[2].picture, test_pictures::Off());
  EXPECT_STREQ(calls()[0].record.szTip, "tip");
  // The caller keeps its icon; ours is a copy.
  EXPECT_FALSE(on.Empty());
}

// Assign changes the image without passing through SetIcon, so nothing is sent at that moment. The
// next hint change sends the whole record and carries the new picture along.
TEST_F(IconTrayTest, ChangingTheOwnIconInPlaceWaitsForTheNextWrite) {
  auto& tray = LoadedTray(&on);
  tray.Icon().Assign(&off);
  EXPECT_EQ(calls().size(), 1u);
  tray.SetHint("now");
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].picture, test_pictures::Off());
}

// The tip field has 64 bytes, one of them for the closing zero. Three calls are expected: the add,
// the first long hint, and the long hint again, because its 64 characters differ from the 63 that
// were kept. The last write equals the kept hint and sends nothing.
TEST_F(IconTrayTest, HintIsCutTo63BytesAndOnlyRealChangesAreSent) {
  auto& tray = LoadedTray(&on);
  tray.SetHint("");  // unchanged
  EXPECT_EQ(calls().size(), 1u);
  const std::string longHint(64, 'h');
  tray.SetHint(longHint);
  EXPECT_EQ(tray.Hint(), std::string(63, 'h'));
  EXPECT_EQ(std::string(calls().back().record.szTip), std::string(63, 'h'));
  tray.SetHint(longHint);  // compared whole with the shortened hint: a change again
  tray.SetHint(std::string(63, 'h'));
  EXPECT_EQ(calls().size(), 3u);
}

// With the tip flag left set, the empty text replaces the tip on display; without it the old one
// would stay. The hint itself is kept and returns when hints are switched on again. Repeating the
// same setting sends nothing, so the count stops at three.
TEST_F(IconTrayTest, ShowHintFalseSendsAnEmptyTipWithTheTipFlagStillSet) {
  auto& tray = LoadedTray(&on);
  tray.SetHint("visible");
  tray.SetShowHint(false);
  tray.SetShowHint(false);
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_STREQ(calls()[2].record.szTip, "");
  EXPECT_EQ(calls()[2].record.uFlags, 7u);
  tray.SetShowHint(true);
  EXPECT_STREQ(calls().back().record.szTip, "visible");
}

// The simulated area refuses just the next call but still records it. The four entries are
// therefore a refused add, an add, a refused modify and a modify.
TEST_F(IconTrayTest, RefusalsRaiseAndLeaveTheRegistrationAsItWas) {
  auto& tray = Make<TIconTray>(form);
  sys.sim().refuseNextNotifyCalls = 1;
  try {
    tray.SetIcon(&on);
    FAIL() << "no error";
  } catch (const EIconTrayError& e) {
    EXPECT_STREQ(e.what(), "Registration Error");
  }
  tray.SetIcon(&on);  // still unregistered: an add again
  sys.sim().refuseNextNotifyCalls = 1;
  EXPECT_THROW(tray.SetHint("x"), EIconTrayError);
  // A different text from the refused one, so a call is due whether or not the refused hint was
  // kept.
  tray.SetHint("y");  // still registered: a modify again
  std::vector<DWORD> actions;
  for (const auto& c : calls()) actions.push_back(c.action);
  EXPECT_EQ(actions, (std::vector<DWORD>{NIM_ADD, NIM_ADD, NIM_MODIFY, NIM_MODIFY}));
}

TEST_F(IconTrayTest, RefusedAddInLoadedReachesTheLoader) {
  auto& tray = Make<TIconTray>(form);
  // Assigning makes no call, so the refusal below falls on the add made by Loaded.
  tray.Icon().Assign(&on);
  sys.sim().refuseNextNotifyCalls = 1;
  EXPECT_THROW(tray.Loaded(), EIconTrayError);
}

TEST_F(IconTrayTest, DestroyingDeletesTheIconAndReleasesTheWindow) {
  auto& tray = LoadedTray(&on);
  // The handle is copied before the tray is destroyed, as the window can only be asked about by
  // handle afterwards.
  const HWND window = calls()[0].record.hWnd;
  form.DestroyComponent(&tray);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].action, NIM_DELETE);
  EXPECT_EQ(calls()[1].record.uID, 1u);
  EXPECT_FALSE(IsWindow(window));
}

// Unlike a refused add or modify, a refused delete raises nothing, and the window and the
// component still go.
TEST_F(IconTrayTest, RefusedDeleteAtDestructionIsQuietAndStillReleasesTheWindow) {
  auto& tray = LoadedTray(&on);
  const HWND window = calls()[0].record.hWnd;
  sys.sim().refuseNextNotifyCalls = 1;
  EXPECT_NO_THROW(form.DestroyComponent(&tray));
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].action, NIM_DELETE);
  EXPECT_FALSE(calls()[1].accepted);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(form.ComponentCount(), 0);
}

// Each step here would call the notification area, open a menu or hide the main form outside
// design mode.
TEST_F(IconTrayTest, InDesignModeNothingIsRegisteredOrOpened) {
  form.SetDesigning(true);
  auto& tray = Make<TIconTray>(form);
  auto& menu = Make<TPopupMenu>(form);
  tray.SetHideMainForm(true);
  tray.SetIcon(&on);
  tray.SetHint("x");
  tray.Loaded();
  tray.ShowPopupMenu({1, 2}, &menu);
  form.DestroyComponent(&tray);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(sys.sim().popups.empty());
  EXPECT_TRUE(app.ShowMainForm);
}

// Mouse callbacks, as the shell posts them.
class IconTrayMouseTest : public IconTrayTest {
 protected:
  IconTrayMouseTest() : tray(LoadedTray(&on)), window(calls()[0].record.hWnd) {
    // The handlers take this helper by copy, because they run long after the constructor's locals
    // are gone.
    auto name = [](TMouseButton b) {
      return std::string(b == mbLeft ? "left" : b == mbRight ? "right" : "middle");
    };
    tray.OnClick = [this](TObject* s) { Log(s, "click"); };
    tray.OnDblClick = [this](TObject* s) { Log(s, "dblclick"); };
    tray.OnMouseDown = [this, name](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
      Log(s, "down " + name(b) + Where(sh, x, y));
    };
    tray.OnMouseUp = [this, name](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
      Log(s, "up " + name(b) + Where(sh, x, y));
    };
    tray.OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) {
      Log(s, "move" + Where(sh, x, y));
    };
    // The resting position that Where leaves out of the log.
    sys.sim().cursor = {10, 20};
  }
  // Also checks that every event names the tray itself as its sender.
  void Log(TObject* sender, std::string what) {
    EXPECT_EQ(sender, &tray);
    log.push_back(std::move(what));
  }
  // Adds only what differs from the resting state, which keeps the expected logs short. A double
  // click at 10,20 gives " shift 64"; with all keys down at 300,400 it gives " shift 127 at
  // 300,400".
  static std::string Where(TShiftState shift, int x, int y) {
    std::string text = shift.bits ? " shift " + std::to_string(shift.bits) : "";
    if (x != 10 || y != 20) text += " at " + std::to_string(x) + "," + std::to_string(y);
    return text;
  }
  // The message is posted, so the loop must be pumped for the handlers to run. The id is 1 because
  // this fixture's tray is the first one made.
  void Mouse(UINT message) {
    sys.sim().Mouse(window, 1, message);
    sys.Pump();
  }
  void RecordPopups() {
    // A menu opening shows in the log where it happened.
    menu.OnPopup = [this](TObject*) { log.push_back("menu"); };
  }

  // Must stay ahead of the window member: members are initialised in declaration order, and the
  // window handle is read from the add that loading the tray records.
  TIconTray& tray;
  HWND window;
  TPopupMenu& menu = Make<TPopupMenu>(form);
  std::vector<std::string> log;
};

// A left release fires the click before the mouse-up event, and a double click also counts as a
// button press, with bit 64 marking it. The right and middle buttons have no double-click event of
// their own. The last two messages lie just outside the handled range of 0x0200 to 0x0209 and fire
// nothing.
TEST_F(IconTrayMouseTest, EachMouseMessageFiresItsEvents) {
  struct Case {
    UINT message;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {WM_MOUSEMOVE, {"move"}},
      {WM_LBUTTONDOWN, {"down left"}},
      {WM_LBUTTONUP, {"click", "up left"}},
      {WM_LBUTTONDBLCLK, {"dblclick", "down left shift 64"}},
      {WM_RBUTTONDOWN, {"down right"}},
      {WM_RBUTTONUP, {"up right"}},
      {WM_RBUTTONDBLCLK, {"down right shift 64"}},
      {WM_MBUTTONDOWN, {"down middle"}},
      {WM_MBUTTONUP, {"up middle"}},
      {WM_MBUTTONDBLCLK, {"down middle shift 64"}},
      {0x01FF, {}},
      {0x020A, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    Mouse(c.message);
    EXPECT_EQ(log, c.expected) << "message 0x" << std::hex << c.message;
  }
  EXPECT_TRUE(sys.sim().popups.empty());
  EXPECT_EQ(SendMessageA(window, WM_USER, 1, 0x020A), 0);
}

// The message is posted first and the cursor and keys change before the pump, so the log shows the
// later state. The six keys add up to 63 and the double click adds 64, giving 127. In the second
// part Alt is 2 and the right button 16, giving 18.
TEST_F(IconTrayMouseTest, ShiftStateAndPositionAreReadWhenTheCallbackIsHandled) {
  sys.sim().Mouse(window, 1, WM_LBUTTONDBLCLK);
  sys.sim().cursor = {300, 400};
  sys.sim().keysDown = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  sys.Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"dblclick", "down left shift 127 at 300,400"}));
  log.clear();
  sys.sim().keysDown = {VK_MENU, VK_RBUTTON};
  Mouse(WM_MOUSEMOVE);
  EXPECT_EQ(log, (std::vector<std::string>{"move shift 18 at 300,400"}));
}

// The menu opens after the mouse-up event of each left release. A double click brings two
// releases, so there are two clicks and two menus around it.
TEST_F(IconTrayMouseTest, LeftDoubleClickProducesTheFullOrderWithTheLeftMenu) {
  tray.SetLBtnPopupMenu(&menu);
  RecordPopups();
  for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) Mouse(m);
  EXPECT_EQ(log, (std::vector<std::string>{"down left", "click", "up left", "menu", "dblclick",
                                           "down left shift 64", "click", "up left", "menu"}));
}

TEST_F(IconTrayMouseTest, RightReleaseOpensTheRightMenuAtTheCursor) {
  tray.SetRBtnPopupMenu(&menu);
  RecordPopups();
  Mouse(WM_RBUTTONDOWN);
  Mouse(WM_RBUTTONUP);
  EXPECT_EQ(log, (std::vector<std::string>{"down right", "up right", "menu"}));
  ASSERT_EQ(sys.sim().popups.size(), 1u);
  EXPECT_EQ(sys.sim().popups[0].menu, &menu);
  EXPECT_EQ(sys.sim().popups[0].at, (TPoint{10, 20}));
  // A left release does not open the right menu.
  Mouse(WM_LBUTTONUP);
  EXPECT_EQ(sys.sim().popups.size(), 1u);
}

// The first release has no menu to open. The second has one, but with AutoPopup off it stays
// closed and its OnPopup does not run.
TEST_F(IconTrayMouseTest, NoMenuOrNoAutoPopupOpensNothing) {
  RecordPopups();
  Mouse(WM_RBUTTONUP);
  tray.SetRBtnPopupMenu(&menu);
  menu.AutoPopup = false;
  Mouse(WM_RBUTTONUP);
  EXPECT_EQ(log, (std::vector<std::string>{"up right", "up right"}));
  EXPECT_TRUE(sys.sim().popups.empty());
}

// The click comes first in a left release, so its exception leaves out the mouse-up event and the
// menu. The error box adds a full stop to the message.
TEST_F(IconTrayMouseTest, HandlerErrorStopsTheRestOfTheCallbackAndReachesTheErrorBox) {
  tray.SetLBtnPopupMenu(&menu);
  tray.OnClick = [](TObject*) { throw Exception("bad"); };
  Mouse(WM_LBUTTONUP);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sys.sim().popups.empty());
  ASSERT_EQ(sys.sim().errorBoxes.size(), 1u);
  EXPECT_EQ(sys.sim().errorBoxes[0].message, "bad.");
}

// The choice is delivered through the loop, so the item's handler runs only on the later pump.
// Popups are not recorded here, which is why the log has no "menu" entry.
TEST_F(IconTrayMouseTest, ChosenMenuItemRunsAfterThePopup) {
  auto& item = Make<TMenuItem>(form);
  menu.Items().Add(item);
  item.OnClick = [this](TObject*) { log.push_back("item"); };
  tray.SetRBtnPopupMenu(&menu);
  Mouse(WM_RBUTTONUP);
  sys.sim().ChooseMenuItem(menu, item);
  sys.Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"up right", "item"}));
}

// The same menu sits in both places, and both must be cleared. The releases that follow would
// otherwise reach a destroyed menu.
TEST_F(IconTrayMouseTest, DestroyedMenuClearsEveryReferenceToIt) {
  tray.SetRBtnPopupMenu(&menu);
  tray.SetLBtnPopupMenu(&menu);
  form.DestroyComponent(&menu);
  EXPECT_EQ(tray.RBtnPopupMenu(), nullptr);
  EXPECT_EQ(tray.LBtnPopupMenu(), nullptr);
  Mouse(WM_RBUTTONUP);
  Mouse(WM_LBUTTONUP);
  EXPECT_TRUE(sys.sim().popups.empty());
}

// This menu does not belong to the tray's form, so the tray has to learn of its end some other way
// than through a shared owner. Only the matching reference is cleared.
TEST_F(IconTrayMouseTest, MenuOfAnotherOwnerIsForgottenWhenItGoes) {
  auto other = MakeOwnerless<TPopupMenu>();
  tray.SetLBtnPopupMenu(other.get());
  tray.SetRBtnPopupMenu(&menu);
  other.reset();
  EXPECT_EQ(tray.LBtnPopupMenu(), nullptr);
  EXPECT_EQ(tray.RBtnPopupMenu(), &menu);
}

// The entry is kept by window and id and exists from the add onwards, with null for no menu. Only
// the right-button menu is offered; setting the left one leaves the entry as it was.
TEST_F(IconTrayMouseTest, TheRightMenuIsOfferedToTraysThatDrawMenusThemselves) {
  auto& menus = sys.sim().notifyMenus;
  const std::pair<HWND, UINT> key{window, 1u};
  EXPECT_EQ(menus.at(key), nullptr);  // none yet at the add
  tray.SetLBtnPopupMenu(&menu);
  EXPECT_EQ(menus.at(key), nullptr);
  tray.SetRBtnPopupMenu(&menu);
  EXPECT_EQ(menus.at(key), &menu);
  // Emptying the map first shows that the hint change puts the entry back, rather than an old
  // entry being found.
  menus.clear();
  tray.SetHint("again");  // every registration change offers it again
  EXPECT_EQ(menus.at(key), &menu);
  tray.SetRBtnPopupMenu(nullptr);
  EXPECT_EQ(menus.at(key), nullptr);
}

// The notification area took the add in, then no host came up in time. The start-up's add
// fails the start-up: the error box, then the program ends with exit code 1. A later add only
// raises from the callback, and the next change adds again.
TEST_F(IconTrayMouseTest, ALateRefusalFailsTheStartUpOrRaisesFromTheCallback) {
  // The icon is dropped from the list at once; the error box comes only when the loop is pumped.
  NotifyIconRefused(window, 1);
  EXPECT_TRUE(sys.system().NotifyIcons().empty());
  sys.Pump();
  ASSERT_EQ(sys.sim().errorBoxes.size(), 1u);
  EXPECT_EQ(sys.sim().errorBoxes[0].message, "Registration Error.");
  // The refusal reaches the tray's window without being taken for a mouse event.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(app.ExitCode, 1);
  sys.Pump();
  EXPECT_TRUE(sys.system().QuitTaken());

  // Reset so that the second refusal can be seen to leave the exit code alone.
  app.ExitCode = 0;
  // The refusal left the tray unregistered, so writing an icon is an add again and not a modify.
  tray.SetIcon(&off);
  EXPECT_EQ(calls().back().action, NIM_ADD);
  EXPECT_EQ(sys.system().NotifyIcons().size(), 1u);
  NotifyIconRefused(window, 1);
  sys.Pump();
  ASSERT_EQ(sys.sim().errorBoxes.size(), 2u);
  EXPECT_EQ(app.ExitCode, 0);
  tray.SetIcon(&on);
  EXPECT_EQ(calls().back().action, NIM_ADD);
}

}  // namespace
