#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Dialogs.h"
#include "platform/core/vcl/Menus.h"
#include "platform/core/vcl/StdCtrls.h"
#include "platform/core/winapi/Clipboard.h"
#include "platform/core/winapi/Windows.h"
#include "platform/sim/SimSystem.h"

namespace platform {
namespace {

using sim::SimSystem;

// A form whose description exercises reading order, handler binding and fields.
class TFmProbe : public TForm {
 public:
  // Fields and methods are registered under the names the description uses, before the form is
  // loaded; loading looks them up by these names to fill the pointers and connect the handlers.
  explicit TFmProbe(TComponent* owner) : TForm(owner) {
    RegisterField("cb", cb);
    RegisterField("rg", rg);
    RegisterField("ok", ok);
    RegisterField("menu", menu);
    RegisterField("item", item);
    RegisterMethod("cbClick", [this](TObject*) { log.push_back("cbClick"); });
    RegisterMethod("rgClick", [this](TObject*) {
      log.push_back("rgClick " + std::to_string(rg->ItemIndex()));
    });
    RegisterMethod("itemClick", [this](TObject*) { log.push_back("itemClick"); });
    RegisterMethod("FormCreate", [this](TObject*) { log.push_back("create"); });
    RegisterMethod("FormDestroy", [this](TObject*) { log.push_back("destroy"); });
  }
  const ComponentDesc* Description() const override {
    // The order of the properties matters here. OnClick comes before the values, so a loader that
    // fired handlers while reading would show up in the log. ItemIndex comes before Items, so
    // index 0 is read while the group has no entries yet and must still hold once a, b and c are
    // there.
    static const ComponentDesc d{
        "TFmProbe",
        "FmProbe",
        {{"Caption", std::string("probe")},
         {"OnCreate", Handler{"FormCreate"}},
         {"OnDestroy", Handler{"FormDestroy"}}},
        {
            {"TCheckBox",
             "cb",
             {{"OnClick", Handler{"cbClick"}}, {"Caption", std::string("c")}},
             {}},
            {"TRadioGroup",
             "rg",
             {{"OnClick", Handler{"rgClick"}},
              {"ItemIndex", std::int64_t{0}},
              {"Items", std::vector<std::string>{"a", "b", "c"}}},
             {}},
            {"TButton", "ok", {{"ModalResult", std::int64_t{1}}}, {}},
            {"TPopupMenu",
             "menu",
             {},
             {{"TMenuItem",
               "item",
               {{"Caption", std::string("x")}, {"OnClick", Handler{"itemClick"}}},
               {}}}},
        }};
    return &d;
  }
  TCheckBox* cb = nullptr;
  TRadioGroup* rg = nullptr;
  TButton* ok = nullptr;
  TPopupMenu* menu = nullptr;
  TMenuItem* item = nullptr;
  // The log is static so that it outlives the form: the "destroy" entry can be read only after the
  // form itself is gone. It is shared by all forms of this class, so a test with two of them sees
  // the entries of both.
  std::vector<std::string>& log = sharedLog;
  static inline std::vector<std::string> sharedLog;
};

class FormModelTest : public ::testing::Test {
 protected:
  // The log lasts for the whole program, so entries of an earlier test would otherwise be taken
  // for this one's.
  void SetUp() override { TFmProbe::sharedLog.clear(); }
  // As a fixture member, the system exists before the TApplication of a test body and is still
  // there when that one is destroyed.
  SimSystem sys;
};

TEST_F(FormModelTest, ReadsDescriptionBindsFieldsAndHandlersWithoutFiringWhileLoading) {
  TApplication app;
  TFmProbe* form = nullptr;
  app.CreateForm(form);
  ASSERT_NE(form->cb, nullptr);
  EXPECT_EQ(form->Caption(), "probe");
  EXPECT_EQ(form->rg->ItemIndex(), 0);
  EXPECT_EQ(form->item->Caption(), "x");
  EXPECT_EQ(form->menu->Items().Items().size(), 1u);
  // Only the form's own OnCreate ran; setting the check box and the radio group while loading
  // called no click handler.
  EXPECT_EQ(TFmProbe::sharedLog, std::vector<std::string>{"create"});
  EXPECT_EQ(app.MainForm(), form);
}

// A form whose description and class disagree in one way, set up per case.
struct Misbinding {
  // Only a label for the test's trace; it has no effect on the form.
  const char* what;
  const char* componentKind;  // of the description's only component, "cb"
  const char* componentName;
  const char* handler;  // its OnClick
  bool fieldIsButton;   // the class's field "cb" holds a TButton instead of a TCheckBox
  bool extraField;      // the class has a field "gone" that the description lacks
  const char* message;
};

class TFmMisbound : public TForm {
 public:
  // The description is a member, not a static as in the form above, because it differs from case
  // to case. It is built before the fields are registered, and the name "cb" is bound either to
  // the button pointer or to the check box pointer, never to both.
  TFmMisbound(TComponent* owner, const Misbinding& how)
      : TForm(owner),
        description_{
            "TFmMisbound",
            "FmMisbound",
            {},
            {{how.componentKind, how.componentName, {{"OnClick", Handler{how.handler}}}, {}}}} {
    if (how.fieldIsButton) {
      RegisterField("cb", button);
    } else {
      RegisterField("cb", cb);
    }
    if (how.extraField) RegisterField("gone", gone);
    RegisterMethod("cbClick", [](TObject*) {});
  }
  const ComponentDesc* Description() const override { return &description_; }
  TCheckBox* cb = nullptr;
  TButton* button = nullptr;
  TCheckBox* gone = nullptr;

 private:
  ComponentDesc description_;
};

TEST_F(FormModelTest, ABindingThatDoesNotResolveFailsTheLoadNamingFormAndMember) {
  // Each row breaks one thing and leaves the rest right. In the first, the component is called cbx
  // while the class registers cb, so the message names the field and not the component. In the
  // last, the component and the field agree and only the handler's name is wrong.
  const Misbinding cases[] = {
      {"misspelt component", "TCheckBox", "cbx", "cbClick", false, false,
       "Field FmMisbound.cb has no component in the description"},
      {"field of another kind", "TCheckBox", "cb", "cbClick", true, false,
       "Field FmMisbound.cb is not of the kind of the description's cb"},
      {"field without component", "TCheckBox", "cb", "cbClick", false, true,
       "Field FmMisbound.gone has no component in the description"},
      {"misspelt handler", "TCheckBox", "cb", "cbClik", false, false, "Method 'cbClik' not found"},
  };
  for (const Misbinding& how : cases) {
    SCOPED_TRACE(how.what);
    TApplication app;
    // Making the form does not load it; Create does. The exception therefore leaves a finished
    // object behind, which its owner destroys at the end of the round.
    auto form = MakeOwnerless<TFmMisbound>(how);
    try {
      form->Create();
      ADD_FAILURE() << "loaded";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), how.message);
    }
  }
}

// The box is already unchecked, so the first call is silent; setting it to true fires, and the
// user's click fires again and turns it back to false. In the group, 0 is the current index and is
// silent, 7 is brought down to the last index, 2, and fires, and -5 fires nothing. The user's
// first click on 1 fires and the repeated one does not. Marking a menu item never runs its click
// handler.
TEST_F(FormModelTest, ControlRulesRunHandlersOnlyOnRealChanges) {
  TApplication app;
  TFmProbe* form = nullptr;
  app.CreateForm(form);
  TFmProbe::sharedLog.clear();
  form->cb->SetChecked(false);
  form->cb->SetChecked(true);
  form->cb->UserClick();
  form->rg->SetItemIndex(0);
  form->rg->SetItemIndex(7);
  form->rg->SetItemIndex(-5);
  form->rg->UserClickItem(1);
  form->rg->UserClickItem(1);
  form->item->SetChecked(true);
  EXPECT_EQ(TFmProbe::sharedLog,
            (std::vector<std::string>{"cbClick", "cbClick", "rgClick 2", "rgClick 1"}));
  EXPECT_EQ(form->rg->ItemIndex(), 1);
  EXPECT_FALSE(form->cb->Checked());
}

TEST_F(FormModelTest, OnShowRunsBeforeTheShownFormIsPainted) {
  TApplication app;
  TFmProbe* form = nullptr;
  app.CreateForm(form);
  form->OnShow = [form](TObject*) { form->log.push_back("show"); };
  form->OnPaint = [form](TObject*) { form->log.push_back("paint"); };
  form->log.clear();
  // Show calls OnShow before it returns, but the painting waits for the loop, so OnShow can still
  // change what the first paint will draw.
  form->Show();
  EXPECT_EQ(form->log, (std::vector<std::string>{"show"}));
  sys.Pump();
  EXPECT_EQ(form->log, (std::vector<std::string>{"show", "paint"}));
}

TEST_F(FormModelTest, ModalLoopReturnsButtonResultCloseBoxAndTerminate) {
  TApplication app;
  TFmProbe* main = nullptr;
  app.CreateForm(main);
  TFmProbe* dialog = nullptr;
  app.CreateForm(dialog);

  // ShowModal does not return until something ends it, so the user's step has to be queued
  // beforehand; it runs once the dialog waits. The button's ModalResult of 1 is mrOk, while the
  // close box and Terminate both end the dialog with mrCancel.
  sys.sim().Then([&] { sys.sim().ClickButton(*dialog, "ok"); });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  sys.sim().Then([&] { sys.sim().CloseBox(*dialog); });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  sys.sim().Then([&] { app.Terminate(); });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_TRUE(app.Terminated());
}

// Whichever modal dialog waits (a modal form, the save dialog, the error box), the other forms
// take no input, and each gets its input back afterwards.
TEST_F(FormModelTest, EveryModalDialogDisablesTheOtherForms) {
  TApplication app;
  TFmProbe* main = nullptr;
  app.CreateForm(main);
  TFmProbe* dialog = nullptr;
  app.CreateForm(dialog);
  TFmProbe* disabledBefore = nullptr;
  app.CreateForm(disabledBefore);
  main->Show();
  // This form was disabled before any dialog opened. It must still be disabled at the end, so a
  // dialog has to give back the earlier state and not simply enable every form.
  disabledBefore->SetEnabled(false);
  auto enabled = [&] {
    return std::vector<bool>{main->Enabled(), dialog->Enabled(), disabledBefore->Enabled()};
  };

  std::vector<bool> whileModal;
  sys.sim().Then([&] {
    whileModal = enabled();
    sys.sim().ClickButton(*dialog, "ok");
  });
  dialog->ShowModal();
  // A modal form keeps its own input, hence the true in the middle.
  EXPECT_EQ(whileModal, (std::vector<bool>{false, true, false}));

  std::vector<bool> whileSaving;
  TSaveDialog save(nullptr);
  sys.sim().AnswerSaveDialog(std::nullopt, [&] { whileSaving = enabled(); });
  save.Execute();
  // The save dialog is not one of the forms, so here all three are disabled, including the one
  // that was modal a moment ago.
  EXPECT_EQ(whileSaving, (std::vector<bool>{false, false, false}));

  app.HandleException(Exception("box"));
  ASSERT_EQ(sys.sim().errorBoxes.size(), 1u);
  EXPECT_TRUE(sys.sim().errorBoxes[0].enabledForms.empty());

  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false}));
}

// A form shown for the first time while a dialog waits (the main window from the icon) takes
// no input either.
TEST_F(FormModelTest, AFormFirstShownWhileADialogWaitsIsDisabled) {
  TApplication app;
  TFmProbe* main = nullptr;
  app.CreateForm(main);
  TFmProbe* dialog = nullptr;
  app.CreateForm(dialog);
  std::vector<std::string> log;
  sys.sim().Then([&] {
    main->Show();
    log = sys.sim().windowLog;
    sys.sim().ClickButton(*dialog, "ok");
  });
  dialog->ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"show FmProbe", "disable FmProbe", "show FmProbe"}));
  EXPECT_EQ(sys.sim().windowLog.back(), "enable FmProbe");
  EXPECT_TRUE(main->Enabled());
}

// Errors raised while the box waits (failing copies, the icon's commands) are shown one box
// at a time, after it, and a message seen or waiting already is not shown again.
TEST_F(FormModelTest, ErrorsWhileTheBoxWaitsComeAfterItAndRepeatsAreFolded) {
  TApplication app;
  auto fail = [](const char* message) {
    System::Current().Guarded([message] { throw Exception(message); });
  };
  std::vector<std::size_t> boxesWhileOpen;
  sys.sim().whileErrorBoxOpen = [&] {
    for (const char* m : {"full", "busy", "full", "busy", "gone"}) fail(m);
    boxesWhileOpen.push_back(sys.sim().errorBoxes.size());
  };
  app.HandleException(Exception("full"));
  std::vector<std::string> shown;
  for (const auto& box : sys.sim().errorBoxes) shown.push_back(box.message);
  EXPECT_EQ(shown, (std::vector<std::string>{"full.", "busy.", "gone."}));
  EXPECT_EQ(boxesWhileOpen, std::vector<std::size_t>{1});
  // Afterwards a box is shown again at once.
  fail("full");
  EXPECT_EQ(sys.sim().errorBoxes.size(), 4u);
}

// Release only posts the request, so a form may call it from its own handler. Both forms are still
// counted until the pump, which then destroys the dialog and runs its OnDestroy exactly once.
TEST_F(FormModelTest, ReleaseDestroysTheFormFromTheLoopAndDestroyRunsOnce) {
  TApplication app;
  TFmProbe* main = nullptr;
  app.CreateForm(main);
  TFmProbe* dialog = nullptr;
  app.CreateForm(dialog);
  TFmProbe::sharedLog.clear();
  dialog->Release();
  EXPECT_EQ(app.ComponentCount(), 2);
  sys.Pump();
  EXPECT_EQ(app.ComponentCount(), 1);
  EXPECT_EQ(TFmProbe::sharedLog, std::vector<std::string>{"destroy"});
}

TEST_F(FormModelTest, MenuChoiceRunsItemFromTheLoop) {
  TApplication app;
  TFmProbe* form = nullptr;
  app.CreateForm(form);
  TFmProbe::sharedLog.clear();
  form->menu->Popup(3, 4);
  ASSERT_EQ(sys.sim().popups.size(), 1u);
  EXPECT_EQ(sys.sim().popups[0].at, (TPoint{3, 4}));
  // The choice is only posted here: the log stays empty until the pump delivers it to the item.
  sys.sim().ChooseMenuItem(*form->menu, *form->item);
  EXPECT_TRUE(TFmProbe::sharedLog.empty());
  sys.Pump();
  EXPECT_EQ(TFmProbe::sharedLog, std::vector<std::string>{"itemClick"});
}

// The title comes from the program's file name: the folder is dropped, the name is cut at its
// first dot and not its last, and the capital N in the middle becomes small. A full stop is added
// to a message unless it already ends in a mark such as "." or "!"; the Japanese text gets the
// same ASCII full stop.
TEST_F(FormModelTest, ErrorBoxUsesTitleAndFullStopRule) {
  sys.sim().executablePath = "/opt/q/QuillNest.bin.x";
  TApplication app;
  EXPECT_EQ(app.Title(), "Quillnest");
  app.HandleException(Exception("abc"));
  app.HandleException(Exception("ends."));
  app.HandleException(Exception("書き込めません"));
  app.HandleException(Exception("x!"));
  ASSERT_EQ(sys.sim().errorBoxes.size(), 4u);
  EXPECT_EQ(sys.sim().errorBoxes[0].title, "Quillnest");
  EXPECT_EQ(sys.sim().errorBoxes[0].message, "abc.");
  EXPECT_EQ(sys.sim().errorBoxes[1].message, "ends.");
  EXPECT_EQ(sys.sim().errorBoxes[2].message, "書き込めません.");
  EXPECT_EQ(sys.sim().errorBoxes[3].message, "x!");
}

// The first message throws and the second, with another number, must still arrive. The counter
// goes up for any message but WM_USER, so 1 means the loop went on after the error box.
TEST_F(FormModelTest, ExceptionInAPostedMessageIsShownAndTheLoopGoesOn) {
  TApplication app;
  int after = 0;
  HWND w = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER) throw Exception("boom");
    ++after;
  });
  PostMessageA(w, WM_USER, 0, 0);
  PostMessageA(w, WM_USER + 1, 0, 0);
  sys.Pump();
  EXPECT_EQ(after, 1);
  ASSERT_EQ(sys.sim().errorBoxes.size(), 1u);
  EXPECT_EQ(sys.sim().errorBoxes[0].message, "boom.");
  DeallocateHWnd(w);
}

TEST(ComponentTreeTest, OwnerDestroysInReverseOrderAndFreeNotificationClearsReferences) {
  SimSystem sys;
  std::vector<std::string> log;
  // The log is passed in as a pointer because a local class cannot use the function's local
  // variables; it is declared outside the inner block, so it is still there when the last
  // destructor writes to it.
  struct Probe : TComponent {
    Probe(TComponent* owner, std::vector<std::string>* l, std::string n)
        : TComponent(owner), log(l), tag(std::move(n)) {}
    ~Probe() override { log->push_back("~" + tag); }
    // Dropping the pointer here is what keeps a watcher from using a component that is about to
    // go.
    void Notification(TComponent* c, TOperation op) override {
      if (op == TOperation::opRemove && c == watched) {
        watched = nullptr;
        log->push_back(tag + " lost");
      }
      TComponent::Notification(c, op);
    }
    std::vector<std::string>* log;
    std::string tag;
    TComponent* watched = nullptr;
  };
  {
    // Leaving the block destroys root, which takes its components in reverse order: b first, then
    // a. The notice reaches a before b's destructor writes its entry, so a hears of it while b is
    // still whole.
    Owned<TComponent> root = MakeOwnerless<TComponent>();
    Probe& a = Make<Probe>(*root, &log, "a");
    Probe& b = Make<Probe>(*root, &log, "b");
    a.watched = &b;
    b.FreeNotification(&a);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a lost", "~b", "~a"}));
}

TEST(ComponentTreeTest, DestroyingOneOwnedComponentTellsTheOthersOnce) {
  SimSystem sys;
  struct Watcher : TComponent {
    using TComponent::TComponent;
    void Notification(TComponent* c, TOperation op) override {
      if (op == TOperation::opRemove && c == watched) {
        watched = nullptr;
        ++told;
      }
      TComponent::Notification(c, op);
    }
    TComponent* watched = nullptr;
    int told = 0;
  };
  // Only one component is destroyed here and its owner lives on. Afterwards the watcher has
  // dropped its pointer and is the only component that root still counts.
  Owned<TComponent> root = MakeOwnerless<TComponent>();
  Watcher& watcher = Make<Watcher>(*root);
  TComponent& menu = Make<TComponent>(*root);
  watcher.watched = &menu;
  menu.FreeNotification(&watcher);
  root->DestroyComponent(&menu);
  EXPECT_EQ(watcher.watched, nullptr);
  EXPECT_EQ(watcher.told, 1);
  EXPECT_EQ(root->ComponentCount(), 1);
}

}  // namespace
}  // namespace platform
