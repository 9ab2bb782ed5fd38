#include "platform/qt/QtEntry.h"

#include <cstdio>
#include <exception>

#include "platform/core/winapi/System.h"

namespace platform::qt {

void EnterCore(const std::function<void()>& fn) {
  if (!System::Installed()) return;
  try {
    System::Current().Guarded(fn);
  } catch (const std::exception& error) {
    // Showing the error failed as well; there is nothing left to show it with.
    std::fprintf(stderr, "quillnest: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "quillnest: unknown error\n");
  }
}

}  // namespace platform::qt
