// Windows: the system's own profile functions, so the settings file is read and written exactly
// as other Windows programs see it. Names and values cross as UTF-16, like every text the
// program gives the system; the file itself is in the system's code page, as those functions
// keep it.
#include "platform/core/runtime/ProfileStrings.h"

#include <windows.h>

#include "platform/os/win32/Win32Text.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

namespace {

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

}  // namespace

std::string ReadProfileValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t bufferSize,
                             const std::string& path) {
  if (bufferSize == 0) return {};
  // The system calls take NUL-terminated texts and a 32-bit size.
  const std::string sectionText(section), keyText(key), defaultText(defaultValue);
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bufferSize, 0x7FFFFFFF));
  std::vector<char> buffer(size, '\0');
  const DWORD length = ::GetPrivateProfileStringA(
      sectionText.c_str(), keyText.c_str(), defaultText.c_str(), buffer.data(), size, path.c_str());
  return std::string(buffer.data(), std::min<DWORD>(length, size - 1));
}

bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& path) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    errno = EINVAL;
    return false;
  }
  const std::wstring sectionText = win32::Widen(section), keyText = win32::Widen(key),
                     valueText = win32::Widen(value), file = win32::Widen(path);
  if (::WritePrivateProfileStringW(sectionText.c_str(), keyText.c_str(), valueText.c_str(),
                                   file.c_str())) {
    return true;
  }
  errno = ErrnoOf(::GetLastError());
  return false;
}

// The system writes the file itself; there is no call of ours to replace.
void SetProfileWriteCallForTesting(ProfileWriteCall /*call*/) {}

}  // namespace platform
