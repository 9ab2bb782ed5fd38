// The Windows desktop.
#include "platform/core/DesktopEntry.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32SystemQueries.h"

namespace platform {

// The program takes ownership of the backend, which in turn owns the system queries; what the
// program returns is passed back unchanged as the result.
int RunOnDesktop(int /*argc*/, char** /*argv*/, const DesktopIdentity& /*identity*/,
                 const std::function<int(std::unique_ptr<Backend>)>& program) {
  return program(
      std::make_unique<win32::Win32Backend>(std::make_unique<win32::Win32SystemQueries>()));
}

}  // namespace platform
