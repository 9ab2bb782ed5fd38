/*
 * Loads a form with a clipboard detector, a tray icon, a popup menu and a single-instance guard
 * from a stored description, and checks what each component does while loading and afterwards. The
 * form class registers its fields and handlers by name, and the loader connects the stored names
 * to them. Handlers append to a static log, so the order of entries shows the order of start-up
 * steps. The description is static too: a test that wants other stored values must change it
 * before the form is created.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPictures.h"
#include "components/ComponentClasses.h"
#include "components/NkClipDetector.h"
#include "components/SysCtrls.h"
#include "components/SysCtrlsUnit.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/vcl/Menus.h"
#include "platform/sim/SimSystem.h"

namespace {

using namespace platform;
using Log = std::vector<std::string>;
using Props = std::vector<std::pair<std::string, PropValue>>;

// A resident window as stored: detector, icon, its menu (stored after the icon), guard.
class TFmResident : public TForm {
 public:
  // These names must match the ones in the description exactly: they are the only link between
  // stored text and the C++ fields and handlers.
  explicit TFmResident(TComponent* owner) : TForm(owner) {
    RegisterField("NkClipDetector1", NkClipDetector1);
    RegisterField("IconTray1", IconTray1);
    RegisterField("mn1", mn1);
    RegisterField("SingleInstance1", SingleInstance1);
    RegisterMethod("NkClipDetector1ClipChange", [this](TObject*) { log.push_back("clip"); });
    RegisterMethod("IconTray1DblClick", [this](TObject*) { log.push_back("dblclick"); });
    RegisterMethod("SingleInstance1Duplicate", [this](TObject*) { Duplicate(); });
    RegisterMethod("FormCreate", [this](TObject*) { log.push_back("create"); });
    // Registered with its event type, so a stored mouse event can be bound only to a handler of
    // the same kind.
    RegisterMethodOf<TMouseEvent>("IconTray1MouseDown",
                                  [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
                                    log.push_back(Mouse("down", button, x, y));
                                  });
    RegisterMethodOf<TMouseMoveEvent>("IconTray1MouseMove",
                                      [this](TObject*, TShiftState, int x, int y) {
                                        // A move event carries no button. mbLeft is passed because
                                        // it adds no word to the text, giving for example "move
                                        // 7,9".
                                        log.push_back(Mouse("move", mbLeft, x, y));
                                      });
    RegisterMethodOf<TMouseEvent>("IconTray1MouseUp",
                                  [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
                                    log.push_back(Mouse("up", button, x, y));
                                  });
  }
  const ComponentDesc* Description() const override { return &description; }
  std::string ClassName() const override { return "TFmResident"; }

  // The order of the children matters. The icon names mn1 before that menu has been read, so the
  // reference can be resolved only later, and the guard comes last so that the detector and the
  // icon have already acted when it decides.
  static ComponentDesc Stored(Props detector, Props guard) {
    return ComponentDesc{
        "TFmResident",
        "FmResident",
        {{"Caption", std::string("resident")}, {"OnCreate", Handler{"FormCreate"}}},
        {
            {"TNkClipDetector", "NkClipDetector1", std::move(detector), {}},
            {"TIconTray",
             "IconTray1",
             {{"Icon", Ident{"test-tray-on"}},
              {"HideMainForm", true},
              {"RBtnPopupMenu", Ident{"mn1"}},
              {"OnDblClick", Handler{"IconTray1DblClick"}}},
             {}},
            {"TPopupMenu",
             "mn1",
             {},
             {{"TMenuItem", "mnQuit", {{"Caption", std::string("終了")}}, {}}}},
            {"TSingleInstance", "SingleInstance1", std::move(guard), {}},
        }};
  }
  // Static because CreateForm constructs the form itself, leaving a test no instance to prepare.
  // Both outlive the forms, so the fixture resets them before each test.
  static inline ComponentDesc description;
  static inline Log log;

  // Null until the description is read, then set through the names registered in the constructor.
  TNkClipDetector* NkClipDetector1 = nullptr;
  TIconTray* IconTray1 = nullptr;
  TPopupMenu* mn1 = nullptr;
  TSingleInstance* SingleInstance1 = nullptr;

 private:
  // Only the right button is spelled out: ("down", mbRight, 7, 9) gives "down right 7,9", while
  // another button gives "down 7,9".
  static std::string Mouse(const std::string& what, TMouseButton button, int x, int y) {
    return what + (button == mbRight ? " right" : "") + " " + std::to_string(x) + "," +
           std::to_string(y);
  }
  // What the earlier components had done by the time the guard decided.
  void Duplicate() {
    System& sys = System::Current();
    auto& sim = dynamic_cast<sim::SimBackend&>(sys.GetBackend());
    log.push_back("duplicate: icons " + std::to_string(sim.notifyCalls.size()) +
                  (Application().ShowMainForm ? ", main form shown" : ", main form hidden") +
                  (sys.ClipboardViewer() != 0 ? ", in chain" : ", out of chain"));
  }
};

const Props kMainDetector = {{"OnClipChange", Handler{"NkClipDetector1ClipChange"}}};
// Positions matter here: a test below replaces entries 0 and 1 by index to change the action and
// the message.
const Props kMainGuard = {{"DupInstAction", Ident{"diTerminate"}},
                          {"ErrorMessage", std::string("すでに起動されています")},
                          {"UniqueName", std::string("Ident6779")},
                          {"OnDuplicate", Handler{"SingleInstance1Duplicate"}}};

class ResidentFormTest : public ::testing::Test {
 protected:
  // The classes must be registered before a form is read, since the description names its
  // components by class name.
  ResidentFormTest() {
    RegisterComponentClasses();
    test_pictures::On();
    TFmResident::log.clear();
    TFmResident::description = TFmResident::Stored(kMainDetector, kMainGuard);
  }
  sim::SimSystem sys;
  Log& log = TFmResident::log;
};

TEST_F(ResidentFormTest, FirstInstanceLoadsEachComponentFromTheDescription) {
  TApplication app;
  TFmResident* form = nullptr;
  app.CreateForm(form);
  const auto& calls = sys.sim().notifyCalls;
  ASSERT_EQ(calls.size(), 1u);  // the stored icon is registered once, by Loaded
  EXPECT_EQ(calls[0].action, NIM_ADD);
  EXPECT_EQ(calls[0].record.uID, 1u);
  EXPECT_EQ(calls[0].picture, test_pictures::On());
  EXPECT_FALSE(app.ShowMainForm);
  EXPECT_FALSE(sys.sim().applicationWindowVisible);
  // The menu was read after the icon, yet the reference points to it once loading is complete.
  EXPECT_EQ(form->IconTray1->RBtnPopupMenu(), form->mn1);
  EXPECT_EQ(form->IconTray1->LBtnPopupMenu(), nullptr);
  // The guard first probes for an existing mutex and creates its own only when none is found.
  EXPECT_EQ(sys.sim().mutexLog, (Log{"open Ident6779", "create Ident6779"}));
  EXPECT_EQ(form->SingleInstance1->DupInstAction, diTerminate);
  EXPECT_EQ(log, Log{"create"});  // the join's own notification was withheld

  sys.sim().SetClipboardText("x");
  const HWND iconWindow = calls[0].record.hWnd;
  // The 1 is the icon's uID as checked above.
  sys.sim().Mouse(iconWindow, 1, WM_LBUTTONDBLCLK);
  sys.sim().Mouse(iconWindow, 1, WM_RBUTTONUP);
  // Queued messages are handled here, so the checks on the double-click and the menu have to
  // follow.
  sys.Pump();
  EXPECT_EQ(log, (Log{"create", "clip", "dblclick"}));
  ASSERT_EQ(sys.sim().popups.size(), 1u);
  EXPECT_EQ(sys.sim().popups[0].menu, form->mn1);
}

TEST_F(ResidentFormTest, SecondInstanceDecidesAfterTheIconAndEndsThroughItsLoop) {
  sys.sim().heldByOthers.insert("Ident6779");
  {
    TApplication app;
    TFmResident* form = nullptr;
    app.CreateForm(form);
    // The guard decides last; start-up still runs to its end.
    EXPECT_EQ(log, (Log{"duplicate: icons 1, main form hidden, in chain", "create"}));
    // Termination was requested during loading, so Run returns by itself.
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(sys.sim().windowLog.empty());  // the main window was never shown
  }
  // Gone with the window: the icon removed, the chain left.
  EXPECT_EQ(sys.sim().notifyCalls.back().action, NIM_DELETE);
  EXPECT_EQ(sys.system().ClipboardViewer(), 0u);
  EXPECT_TRUE(sys.sim().foreignActivations.empty());
}

TEST_F(ResidentFormTest, StoredIgnoreFirstIsInForceBeforeTheHandlerJoins) {
  // Stored in the other order; the class's declared order decides.
  TFmResident::description = TFmResident::Stored(
      {{"OnClipChange", Handler{"NkClipDetector1ClipChange"}}, {"IgnoreFirst", false}}, kMainGuard);
  TApplication app;
  TFmResident* form = nullptr;
  app.CreateForm(form);
  EXPECT_EQ(log, (Log{"clip", "create"}));
}

TEST_F(ResidentFormTest, GuardExceptionFailsTheFormAndTakesItsComponentsDown) {
  sys.sim().heldByOthers.insert("Ident6779");
  // A copy, because kMainGuard is constant and shared by the other tests.
  Props guard = kMainGuard;
  guard[0].second = Ident{"diException"};
  guard[1].second = std::string("二重起動です");
  TFmResident::description = TFmResident::Stored(kMainDetector, guard);
  TApplication app;
  TFmResident* form = nullptr;
  try {
    app.CreateForm(form);
    FAIL() << "no error";
  } catch (const EMultiAppInstance& e) {
    EXPECT_EQ(std::string(e.what()), "二重起動です");
  }
  // The pointer is still null because the error left CreateForm before a finished form could be
  // handed over.
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(sys.sim().notifyCalls.back().action, NIM_DELETE);
  EXPECT_EQ(sys.system().ClipboardViewer(), 0u);
  // A guard left in this count would keep another one from being made, so a failed load has to
  // give its place back.
  EXPECT_EQ(SysCtrls().liveGuards, 0);
}

TEST_F(ResidentFormTest, DesignedFormStoresValuesAndActsOnNothing) {
  TApplication app;
  // Made directly instead of through CreateForm, so that design mode can be switched on before
  // Create reads the description.
  auto& form = Make<TFmResident>(app);
  form.SetDesigning(true);
  form.Create();
  EXPECT_TRUE(sys.sim().notifyCalls.empty());
  EXPECT_TRUE(sys.sim().mutexLog.empty());
  EXPECT_EQ(sys.system().ClipboardViewer(), 0u);
  // HideMainForm is stored as true, but in design mode it must not reach the application.
  EXPECT_TRUE(app.ShowMainForm);
  EXPECT_EQ(form.SingleInstance1->UniqueName, "Ident6779");
  EXPECT_TRUE(form.NkClipDetector1->OnClipChange());
}

TEST_F(ResidentFormTest, IconMouseHandlersAreBoundFromTheDescription) {
  // Child 1 is the tray icon. This is a reference into the static description, so the added
  // handlers are there when CreateForm reads it.
  Props& icon = TFmResident::description.children[1].properties;
  icon.push_back({"OnMouseDown", Handler{"IconTray1MouseDown"}});
  icon.push_back({"OnMouseMove", Handler{"IconTray1MouseMove"}});
  icon.push_back({"OnMouseUp", Handler{"IconTray1MouseUp"}});
  TApplication app;
  TFmResident* form = nullptr;
  app.CreateForm(form);
  // The simulated icon messages carry no position. The handlers get the cursor's place, hence
  // "7,9" in all three entries.
  sys.sim().cursor = {7, 9};
  const HWND iconWindow = sys.sim().notifyCalls.at(0).record.hWnd;
  for (UINT message : {WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}) {
    sys.sim().Mouse(iconWindow, 1, message);
  }
  sys.Pump();
  EXPECT_EQ(log, (Log{"create", "move 7,9", "down right 7,9", "up right 7,9"}));
}

TEST_F(ResidentFormTest, MouseHandlerOfAnotherKindIsNotBound) {
  // A plain handler's name where a mouse event is stored: reading the form fails.
  TFmResident::description.children[1].properties.push_back(
      {"OnMouseDown", Handler{"IconTray1DblClick"}});
  TApplication app;
  TFmResident* form = nullptr;
  EXPECT_THROW(app.CreateForm(form), Exception);
}

}  // namespace
