#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/Pictures.h"
#include "app/UnMein.h"
#include "components/ComponentClasses.h"
#include "platform/core/ClipboardContents.h"
#include "platform/core/vcl/Application.h"
#include "platform/sim/SimSystem.h"
#include "sysinfo/SysInfoClass.h"
#include "tests/support/TestSupport.h"

// One run of the program on the simulated backend, its executable in a fresh directory.
class QuillnestRun {
 public:
  QuillnestRun() {
    dir = folder_.Path();
    sim().executablePath = dir + "/quillnest";
    RegisterQuillnestPictures();
    RegisterComponentClasses();
    RegisterSysInfoClass();
  }
  ~QuillnestRun() { End(); }
  QuillnestRun(const QuillnestRun&) = delete;
  QuillnestRun& operator=(const QuillnestRun&) = delete;

  platform::sim::SimBackend& sim() { return sys.sim(); }
  TFmMein& form() { return *FmMein; }

  // Start-up: the application object and its main window.
  TFmMein& Start() {
    app.emplace();
    app->Initialize();
    app->CreateForm(FmMein);
    return *FmMein;
  }
  // The end of the program: the application and its windows go.
  void End() { app.reset(); }

  // Another program puts contents on the clipboard; the change reaches the main window
  // through the clipboard viewer chain. Handler errors go to the error box.
  void ClipChange(platform::ClipboardContents contents) { sim().SetClipboard(std::move(contents)); }
  void ClipText(std::string text) {
    ClipChange(platform::ClipboardContents::Text(std::move(text)));
  }

  // A user's click on a main-window button; errors go to the error box.
  void Click(const std::string& button) {
    sys.system().Guarded([&] { sim().ClickButton(*FmMein, button); });
  }
  // A user's choice in the notification icon's menu, delivered through the loop.
  void Choose(platform::TMenuItem* item) {
    sim().ChooseMenuItem(*FmMein->mn1, *item);
    sys.Pump();
  }

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string CaptureFile() const { return Path("quillnest.txt"); }
  void Put(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  qntest::TempDir folder_;
  platform::sim::SimSystem sys;
  std::optional<platform::TApplication> app;
  std::string dir;
};
