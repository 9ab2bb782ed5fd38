#pragma once

namespace platform {

// Registers the platform's own classes (controls, menus, dialogs, image list, timer) for
// descriptions to name; the description reader does it before it looks up a class.
void RegisterStandardClasses();

}  // namespace platform
