#include "platform/core/winapi/KernelApi.h"

#include "platform/core/winapi/System.h"

namespace platform {

namespace {
void SetLastError(DWORD error) {
  System::Current().LastError() = error;
}
}  // namespace

HANDLE OpenMutexA(DWORD, bool, const std::string& name) {
  return System::Current().GetBackend().OpenNamedMutex(name);
}

HANDLE CreateMutexA(bool, const std::string& name) {
  bool existed = false;
  HANDLE handle = System::Current().GetBackend().CreateNamedMutex(name, existed);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
  return handle;
}

// Our mutexes are never waited on, so there is never an ownership to give back.
BOOL ReleaseMutex(HANDLE) {
  return 0;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == 0) return 0;
  System::Current().GetBackend().CloseNamedMutex(handle);
  return 1;
}

DWORD GetLastError() {
  return System::Current().LastError();
}

}  // namespace platform
