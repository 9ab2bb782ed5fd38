/*
 * Constructing the unit's state registers a finalizer that foregrounds the remembered window.
 */
#include "components/SysCtrlsUnit.h"

#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

using namespace platform;

SysCtrlsUnit::SysCtrlsUnit() {
  System::Current().AddFinalizer([] {
    // Read when the finalizer runs, because at construction it is still zero.
    HWND window = SysCtrls().windowToBringForward;
    if (window != 0) SetForegroundWindow(window);
  });
}

SysCtrlsUnit& SysCtrls() {
  return System::Current().Unit<SysCtrlsUnit>();
}
