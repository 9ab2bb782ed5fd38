#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/Program.h"
#include "app/UnMein.h"
#include "platform/sim/SimBackend.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

std::string Read(const std::string& path) {
  return qntest::ReadFile(path);
}

// The whole program from entry to end, driven by what the user and other programs do.
TEST(Program, RunsFromEntryThroughACaptureToTheEnd) {
  qntest::TempDir folder;
  const std::string dir = folder.Path();
  auto backend = std::make_unique<sim::SimBackend>();
  sim::SimBackend& sim = *backend;
  sim.executablePath = dir + "/quillnest";

  std::vector<sim::SimBackend::ShellOpenCall> opened;
  std::vector<sim::SimBackend::ErrorBox> errors;
  std::ptrdiff_t shown = -1;
  sim.Then([&] {
    ASSERT_NE(FmMein, nullptr);
    // The user turns show-first off from the icon's menu.
    sim.ChooseMenuItem(*FmMein->mn1, *FmMein->mnFormpr);
  });
  sim.Then([&] {
    EXPECT_FALSE(FmMein->cb1->Checked());
    // Another program copies text; the change comes down the clipboard viewer chain.
    sim.SetClipboardText("hello\nworld");
  });
  sim.Then([&] {
    opened = sim.shellOpens;
    errors = sim.errorBoxes;
    shown = std::count(sim.windowLog.begin(), sim.windowLog.end(), "show FmMein");
    sim.ChooseMenuItem(*FmMein->mn1, *FmMein->mnEnd);
  });

  EXPECT_EQ(QuillnestMain(std::move(backend)), 0);
  EXPECT_EQ(FmMein, nullptr);
  // Started hidden, with only the icon; the main window was never shown.
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Read(dir + "/quillnest.txt"), "hello\r\nworld\r\n");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, dir + "/quillnest.txt");
  // The option changed from the menu was written at the end.
  EXPECT_NE(Read(dir + "/quillnest.ini").find("FormOpen=0\r\n"), std::string::npos);
}

// Keeps what the simulated system recorded after the program has ended and taken its
// backend with it.
struct KeepingSim : sim::SimBackend {
  explicit KeepingSim(sim::SimBackend& keep) : kept(keep) {}
  ~KeepingSim() override {
    kept.windowLog = windowLog;
    kept.notifyCalls = notifyCalls;
    kept.errorBoxes = errorBoxes;
    kept.shellOpens = shellOpens;
    kept.mutexLog = mutexLog;
    kept.foreignActivations = foreignActivations;
  }
  sim::SimBackend& kept;
};

// The resident program: icon, menu, detector and guard working together.
class ResidentProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = folder.Path();
    backend = std::make_unique<KeepingSim>(after);
    sim = backend.get();
    sim->executablePath = dir + "/quillnest";
  }
  int Run() { return QuillnestMain(std::move(backend)); }
  // The notification icon's window and id, as the shell knows them.
  std::pair<HWND, UINT> Icon() const {
    for (auto it = sim->notifyCalls.rbegin(); it != sim->notifyCalls.rend(); ++it) {
      if (it->accepted) return {it->record.hWnd, it->record.uID};
    }
    return {0, 0};
  }
  std::string Picture() const {
    for (auto it = sim->notifyCalls.rbegin(); it != sim->notifyCalls.rend(); ++it) {
      if (it->accepted && it->picture) return it->picture->name;
    }
    return {};
  }

  qntest::TempDir folder;
  std::string dir;
  sim::SimBackend after;  // what the program's system recorded, once it has ended
  std::unique_ptr<sim::SimBackend> backend;
  sim::SimBackend* sim = nullptr;
};

TEST_F(ResidentProgram, TextShowsTheWindowOrCapturesPauseStopsItMenuAndDoubleClickWork) {
  std::vector<std::string> seen;
  sim->Then([&] {
    // Started hidden; the icon is up with the monitoring picture, id 1.
    EXPECT_EQ(Icon().second, 1u);
    EXPECT_EQ(Picture(), "monitoring");
    EXPECT_FALSE(sim->applicationWindowVisible);
    // Show-first is on by default: a text change shows the window and writes nothing.
    sim->SetClipboardText("one");
    EXPECT_TRUE(FmMein->Visible());
    EXPECT_TRUE(FmMein->btMake->Enabled());
    EXPECT_FALSE(std::filesystem::exists(dir + "/quillnest.txt"));
    // The task-bar button comes and goes with the window.
    EXPECT_TRUE(sim->applicationWindowVisible);
    FmMein->Hide();
    EXPECT_FALSE(sim->applicationWindowVisible);
    // A right click over the icon opens mn1 at the cursor.
    auto [window, id] = Icon();
    sim->Mouse(window, id, WM_RBUTTONDOWN);
    sim->Mouse(window, id, WM_RBUTTONUP);
  });
  sim->Then([&] {
    ASSERT_EQ(sim->popups.size(), 1u);
    EXPECT_EQ(sim->popups[0].menu, FmMein->mn1);
    EXPECT_EQ(sim->popups[0].at, sim->cursor);
    // Turn show-first off: a change now captures at once.
    sim->ChooseMenuItem(*FmMein->mn1, *FmMein->mnFormpr);
  });
  sim->Then([&] {
    sim->SetClipboardText("two");
    EXPECT_FALSE(FmMein->Visible());
    seen.push_back(Read(dir + "/quillnest.txt"));
    // Pause from the menu: the paused picture, and changes capture nothing.
    sim->ChooseMenuItem(*FmMein->mn1, *FmMein->mnStop);
  });
  sim->Then([&] {
    EXPECT_EQ(Picture(), "paused");
    sim->SetClipboardText("three");
    seen.push_back(Read(dir + "/quillnest.txt"));
    // A double click on the icon shows the main window.
    auto [window, id] = Icon();
    sim->Mouse(window, id, WM_LBUTTONDOWN);
    sim->Mouse(window, id, WM_LBUTTONUP);
    sim->Mouse(window, id, WM_LBUTTONDBLCLK);
    sim->Mouse(window, id, WM_LBUTTONUP);
  });
  sim->Then([&] {
    EXPECT_TRUE(FmMein->Visible());
    sim->ChooseMenuItem(*FmMein->mn1, *FmMein->mnEnd);
  });
  auto* simulated = &after;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"two\r\n", "two\r\n"}));
  EXPECT_TRUE(simulated->errorBoxes.empty());
  // The icon was removed and the viewer chain left at the end.
  EXPECT_EQ(simulated->notifyCalls.back().action, NIM_DELETE);
  EXPECT_TRUE(simulated->notifyCalls.back().accepted);
}

TEST_F(ResidentProgram, SecondStartEndsQuietlyTouchingOnlyItsSettings) {
  sim->heldByOthers.insert("Ident6779");
  std::ofstream(dir + "/quillnest.ini", std::ios::binary) << "[Ope]\r\nFormOpen=0\r\nFile2=5\r\n";
  auto* simulated = &after;
  // Nothing is scripted: the loop must end on its own by the guard's quit request.
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(simulated->errorBoxes.empty());
  EXPECT_EQ(std::count(simulated->windowLog.begin(), simulated->windowLog.end(), "show FmMein"), 0);
  EXPECT_TRUE(simulated->shellOpens.empty());
  EXPECT_TRUE(simulated->foreignActivations.empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/quillnest.txt"));
  // The guard probed and did not take the name.
  EXPECT_EQ(simulated->mutexLog, (std::vector<std::string>{"open Ident6779", "close Ident6779"}));
  // The second icon showed up and vanished.
  EXPECT_EQ(simulated->notifyCalls.front().action, NIM_ADD);
  EXPECT_EQ(simulated->notifyCalls.back().action, NIM_DELETE);
  // The settings it read were written back, normalised.
  std::string ini = Read(dir + "/quillnest.ini");
  EXPECT_NE(ini.find("FormOpen=0\r\n"), std::string::npos);
  EXPECT_NE(ini.find("File2=2\r\n"), std::string::npos);
  EXPECT_NE(ini.find("Top=74\r\n"), std::string::npos);
}

}  // namespace
