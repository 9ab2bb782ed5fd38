#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/Program.h"
#include "app/UnMein.h"
#include "platform/sim/SimBackend.h"

using namespace platform;

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole program from entry to end, driven by what the user and other programs do.
TEST(Program, RunsFromEntryThroughACaptureToTheEnd) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/qn_main_XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  auto backend = std::make_unique<sim::SimBackend>();
  sim::SimBackend& sim = *backend;
  sim.executablePath = dir + "/quillnest";

  std::vector<sim::SimBackend::ShellOpenCall> opened;
  std::vector<sim::SimBackend::ErrorBox> errors;
  sim.Then([&] {
    ASSERT_NE(FmMein, nullptr);
    // The user turns show-first off from the icon's menu.
    sim.ChooseMenuItem(*FmMein->mn1, *FmMein->mnFormpr);
  });
  sim.Then([&] {
    EXPECT_FALSE(FmMein->cb1->Checked());
    // Another program copies text; the detector hands the change to the main window.
    sim.SetClipboard(ClipboardContents::Text("hello\nworld"), /*notify=*/false);
    FmMein->NkClipDetector1ClipChange(nullptr);
  });
  sim.Then([&] {
    opened = sim.shellOpens;
    errors = sim.errorBoxes;
    sim.ChooseMenuItem(*FmMein->mn1, *FmMein->mnEnd);
  });

  EXPECT_EQ(QuillnestMain(std::move(backend)), 0);
  EXPECT_EQ(FmMein, nullptr);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Read(dir + "/quillnest.txt"), "hello\r\nworld\r\n");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, dir + "/quillnest.txt");
  // The option changed from the menu was written at the end.
  EXPECT_NE(Read(dir + "/quillnest.ini").find("FormOpen=0\r\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
