// The desktop program, on whichever desktop backend this system builds.
#include <optional>

#include "app/Program.h"
#include "app/entry/CommandLine.h"
#include "platform/core/Backend.h"
#include "platform/core/DesktopEntry.h"

namespace {
#include "resources/quillnest.xpm"
}  // namespace

int main(int argc, char** argv) {
  // Runs before any desktop backend is created, so --help works without a display. The test is for
  // a value being present, so an exit code of 0 ends the program too.
  if (std::optional<int> exitCode = HandleCommandLine(argc, argv, QN_VERSION)) return *exitCode;
  return platform::RunOnDesktop(
      argc, argv, {"quillnest", QN_APP_ID, platform::MakePicture("quillnest", quillnest_xpm)},
      [](std::unique_ptr<platform::Backend> backend) { return QuillnestMain(std::move(backend)); });
}
