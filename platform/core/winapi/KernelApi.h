#pragma once

#include <string>

#include "platform/core/winapi/Messages.h"

namespace platform {

inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// Named mutexes mark a running instance; the name is held while a handle is open or the
// process lives.
HANDLE OpenMutexA(DWORD desiredAccess, bool inheritHandle, const std::string& name);
// No security attributes. GetLastError() is ERROR_ALREADY_EXISTS when the name was taken.
HANDLE CreateMutexA(bool initialOwner, const std::string& name);
BOOL ReleaseMutex(HANDLE mutex);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();

}  // namespace platform
