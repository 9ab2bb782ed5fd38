// The desktop program, on whichever desktop backend this system builds.
#include "app/Program.h"
#include "platform/core/Backend.h"
#include "platform/core/DesktopEntry.h"

namespace {
#include "resources/quillnest.xpm"
}  // namespace

int main(int argc, char** argv) {
  return platform::RunOnDesktop(
      argc, argv, {"quillnest", platform::MakePicture("quillnest", quillnest_xpm)},
      [](std::unique_ptr<platform::Backend> backend) { return QuillnestMain(std::move(backend)); });
}
