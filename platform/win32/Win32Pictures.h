#pragma once

#include "platform/core/winapi/Picture.h"

namespace platform::win32 {

// An icon (HICON, as void*) drawn from an XPM picture with "#RRGGBB" and "None" colours;
// null when the picture cannot be read. The caller destroys it.
void* IconFromPicture(const Picture& picture);

}  // namespace platform::win32
