#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/winapi/Picture.h"

namespace platform {

class Backend;

// Who the program is to the desktop.
struct DesktopIdentity {
  std::string name;   // the program's name: its files, its messages
  std::string appId;  // its desktop entry's name, where the desktop groups windows by it
  PictureRef icon;    // its windows' icon
};

// Makes this system's desktop backend and runs `program` with it; the program's exit code, or
// nonzero when there is no desktop to run on. Each desktop backend defines it once, so the
// program's entry needs no backend of its own.
int RunOnDesktop(int argc, char** argv, const DesktopIdentity& identity,
                 const std::function<int(std::unique_ptr<Backend>)>& program);

}  // namespace platform
