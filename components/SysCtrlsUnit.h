#pragma once

#include "platform/core/winapi/Messages.h"

// What the SysCtrls unit keeps for the whole process.
struct SysCtrlsUnit {
  SysCtrlsUnit();

  // Raised by every icon component ever constructed; gives each its id. Never lowered.
  int iconCount = 0;
  // Single-instance guards that exist now.
  int liveGuards = 0;
  // Found by the activate-first search; brought to the front at program end.
  platform::HWND windowToBringForward = 0;
};

// The unit's state in the installed system; its program-end step is registered with it.
SysCtrlsUnit& SysCtrls();
