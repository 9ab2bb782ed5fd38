/*
 * Checks how the guard detects an earlier instance of the program through a named mutex and what
 * it does about it. Nothing is probed until Loaded runs, so the action, name and handler have to
 * be set before that call. When the name is taken, OnDuplicate runs first and then the chosen
 * action: quit, raise an error, or quit and bring the first instance forward. Quitting shows only
 * after the message queue is processed, and activation only after Finalize, which is why the tests
 * pump or finalize before checking.
 */
#include "components/SingleInstance.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "components/SysCtrlsUnit.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"
#include "platform/sim/SimSystem.h"

namespace {

using namespace platform;
using Log = std::vector<std::string>;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // A guard as the main window stores it, then loaded.
  TSingleInstance& Guard(TDupInstAction action) {
    // Only one guard may exist at a time, so a test that calls this repeatedly must destroy the
    // previous guard first.
    auto& guard = Make<TSingleInstance>(form);
    guard.DupInstAction = action;
    guard.UniqueName = "Ident6779";
    guard.OnDuplicate = [this](TObject* sender) {
      EXPECT_EQ(sender, form.FindComponent("guard"));
      events.push_back("duplicate");
    };
    // OnDuplicate looks its sender up under this name, so the name must be set before the guard is
    // loaded.
    guard.SetName("guard");
    return guard;
  }
  void AnotherInstanceRuns() { sys.sim().heldByOthers.insert("Ident6779"); }
  // The quit request is posted, so it must be pumped through before it can be seen.
  bool QuitTaken() {
    sys.Pump();
    return sys.system().QuitTaken();
  }
  Log& mutexLog() { return sys.sim().mutexLog; }

  // Order matters: the application needs the simulated system, and the form is owned by the
  // application. Destruction runs the other way round.
  sim::SimSystem sys;
  TApplication app;
  TForm& form = Make<TForm>(app);
  Log events;
};

TEST_F(SingleInstanceTest, FirstStartCreatesTheMutexUnderTheNameUnchanged) {
  auto& guard = Guard(diTerminate);
  EXPECT_TRUE(mutexLog().empty());  // nothing before the load step
  guard.Loaded();
  EXPECT_EQ(mutexLog(), (Log{"open Ident6779", "create Ident6779"}));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(QuitTaken());
  EXPECT_EQ(guard.ErrorMessage, "すでに起動されています");
}

TEST_F(SingleInstanceTest, SecondStartWithTerminateClosesTheProbeFiresOnceAndQuits) {
  AnotherInstanceRuns();
  Guard(diTerminate).Loaded();
  // The probe succeeded, so its handle is closed at once and no mutex is created.
  EXPECT_EQ(mutexLog(), (Log{"open Ident6779", "close Ident6779"}));
  EXPECT_EQ(events, Log{"duplicate"});
  EXPECT_TRUE(QuitTaken());
  sys.system().Finalize();
  EXPECT_TRUE(sys.sim().foreignActivations.empty());
  EXPECT_TRUE(sys.sim().errorBoxes.empty());
}

TEST_F(SingleInstanceTest, SecondStartWithExceptionRaisesTheErrorMessage) {
  AnotherInstanceRuns();
  // The empty string stands for leaving ErrorMessage alone, in which case the default text must
  // appear in the exception.
  for (std::string message : {"", "二重起動"}) {
    SCOPED_TRACE(message);
    events.clear();
    auto& guard = Guard(diException);
    if (!message.empty()) guard.ErrorMessage = message;
    try {
      guard.Loaded();
      FAIL() << "no error";
    } catch (const EMultiAppInstance& e) {
      EXPECT_EQ(std::string(e.what()), message.empty() ? "すでに起動されています" : message);
    }
    EXPECT_EQ(events, Log{"duplicate"});
    // Frees the single place for a guard before the next round makes another.
    form.DestroyComponent(&guard);
  }
  EXPECT_FALSE(QuitTaken());
}

TEST_F(SingleInstanceTest, ActivateFirstBringsTheFirstInstanceForwardAtProgramEnd) {
  AnotherInstanceRuns();
  // 0x51 has the wrong class and 0x52 the wrong title. 0x53 is the first match, since case is
  // ignored in both class and title; 0x54 would match too but comes later.
  sys.sim().foreignWindows = {
      {0x51, "Notepad", "quillnest"},
      {0x52, "TApplication", "other"},
      {0x53, "tAPPLICATION", "QuillNest"},
      {0x54, "TApplication", "quillnest"},
  };
  Guard(diActivateFirst).Loaded();
  EXPECT_EQ(events, Log{"duplicate"});
  EXPECT_TRUE(QuitTaken());
  // Our own application window, first in the enumeration, matches too but is skipped.
  EXPECT_TRUE(sys.sim().foreignActivations.empty());
  sys.system().Finalize();
  EXPECT_EQ(sys.sim().foreignActivations, std::vector<HWND>{0x53});
}

TEST_F(SingleInstanceTest, ActivateFirstTitleDropsOnlyTheLastExtension) {
  // Only ".bin" is removed, leaving "Quill.Nest" as the title to look for. Cutting at the first
  // dot would give "Quill" and pick 0x61.
  sys.sim().executablePath = "/opt/q/Quill.Nest.bin";
  AnotherInstanceRuns();
  sys.sim().foreignWindows = {
      {0x61, "TApplication", "Quill"},       // the other's default title: no match
      {0x62, "TApplication", "quill.nest"},  // a title set to the file name: found
  };
  Guard(diActivateFirst).Loaded();
  sys.system().Finalize();
  EXPECT_EQ(sys.sim().foreignActivations, std::vector<HWND>{0x62});
}

TEST_F(SingleInstanceTest, ActivateFirstWithoutAMatchStillEnds) {
  AnotherInstanceRuns();
  // The whole title has to match; sharing the beginning "quillnest" is not enough.
  sys.sim().foreignWindows = {{0x71, "TApplication", "quillnest2"}};
  Guard(diActivateFirst).Loaded();
  EXPECT_TRUE(QuitTaken());
  sys.system().Finalize();
  EXPECT_TRUE(sys.sim().foreignActivations.empty());
}

TEST_F(SingleInstanceTest, OnDuplicateRunsBeforeTheActionAndItsErrorStopsTheAction) {
  AnotherInstanceRuns();
  // A matching window is present, so activation would be noticed if the action ran in spite of the
  // error.
  sys.sim().foreignWindows = {{0x81, "TApplication", "quillnest"}};
  for (TDupInstAction action : {diActivateFirst, diException, diTerminate}) {
    SCOPED_TRACE(static_cast<int>(action));
    auto& guard = Guard(action);
    guard.OnDuplicate = [](TObject*) { throw Exception("handler"); };
    try {
      guard.Loaded();
      // The action's own exception is caught ahead of the general one, so that it is reported as a
      // failure and not taken for the handler's error.
      FAIL() << "no error";
    } catch (const EMultiAppInstance&) {
      FAIL() << "the action ran";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "handler");
    }
    form.DestroyComponent(&guard);
  }
  EXPECT_FALSE(QuitTaken());
  sys.system().Finalize();
  EXPECT_TRUE(sys.sim().foreignActivations.empty());
}

TEST_F(SingleInstanceTest, OnlyOneGuardPerProcess) {
  auto& first = Make<TSingleInstance>(form);
  try {
    Make<TSingleInstance>(form);
    FAIL() << "no error";
  } catch (const EMultiSingleInstance& e) {
    EXPECT_STREQ(e.what(), "Only single component allowed");
  }
  // The constructor that failed must leave no trace: the form does not keep the component, and the
  // live count stays at 1.
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(SysCtrls().liveGuards, 1);
  form.DestroyComponent(&first);
  EXPECT_EQ(SysCtrls().liveGuards, 0);
  EXPECT_NO_THROW(Make<TSingleInstance>(form));
  EXPECT_EQ(SysCtrls().liveGuards, 1);
}

TEST_F(SingleInstanceTest, TheNameStaysTakenAfterTheGuardIsDestroyed) {
  auto& first = Guard(diTerminate);
  first.Loaded();
  // Destroying the guard does not release its mutex, so the second guard finds the name held by
  // its own process and treats this as a second start.
  form.DestroyComponent(&first);
  Guard(diTerminate).Loaded();
  EXPECT_EQ(events, Log{"duplicate"});
  EXPECT_TRUE(QuitTaken());
}

TEST_F(SingleInstanceTest, InDesignModeANameIsDrawnAndNothingIsProbed) {
  // Accepts Ident0 to Ident9999 without leading zeros: Ident42 matches, Ident042 does not.
  const std::regex name("Ident(0|[1-9][0-9]{0,3})");
  // Must come before the guards are made, because the name is already there right after
  // construction.
  form.SetDesigning(true);
  for (int i = 0; i < 3; ++i) {
    auto& guard = Make<TSingleInstance>(form);
    EXPECT_TRUE(std::regex_match(guard.UniqueName, name)) << guard.UniqueName;
    guard.DupInstAction = diException;
    guard.Loaded();
    form.DestroyComponent(&guard);
  }
  EXPECT_TRUE(mutexLog().empty());
  form.SetDesigning(false);
  EXPECT_EQ(Make<TSingleInstance>(form).UniqueName, "");
}

// Another instance takes the name between this one's probe and its creation.
class RacingBackend : public sim::SimBackend {
 public:
  HANDLE OpenNamedMutex(const std::string& name) override {
    // The probe has to run before the name is marked as taken. In the other order it would find
    // the mutex, and the creation step would never be reached.
    HANDLE none = SimBackend::OpenNamedMutex(name);
    heldByOthers.insert(name);
    return none;
  }
};

TEST(SingleInstanceRaceTest, CreationFindingTheNameTakenCountsAsASecondStart) {
  // The system takes ownership through the unique_ptr below; this plain pointer serves only to
  // inspect the logs while the system lives.
  auto* backend = new RacingBackend;
  System system{std::unique_ptr<Backend>(backend)};
  TApplication app;
  auto& guard = Make<TSingleInstance>(app);
  guard.DupInstAction = diTerminate;
  guard.UniqueName = "Ident6779";
  int duplicates = 0;
  guard.OnDuplicate = [&](TObject*) { ++duplicates; };
  guard.Loaded();
  // The creation finds an existing mutex, so its handle is closed again and is not kept among our
  // own.
  EXPECT_EQ(backend->mutexLog, (Log{"open Ident6779", "create Ident6779", "close Ident6779"}));
  EXPECT_TRUE(backend->ourMutexes.empty());
  EXPECT_EQ(duplicates, 1);
  system.ProcessPosted();
  EXPECT_TRUE(system.QuitTaken());
}

}  // namespace
