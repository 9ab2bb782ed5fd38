// Windows: the system's own profile functions, so the settings file is read and written exactly
// as other Windows programs see it. Paths, names and values cross as UTF-16, like every text
// the program gives the system; the file itself is in the system's code page, as those
// functions keep it (the program stores only numbers there).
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
  const std::wstring sectionText = win32::Widen(section), keyText = win32::Widen(key),
                     defaultText = win32::Widen(defaultValue), file = win32::Widen(path);
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bufferSize, 0x7FFFFFFF));
  std::vector<wchar_t> buffer(size, L'\0');
  const DWORD length = ::GetPrivateProfileStringW(
      sectionText.c_str(), keyText.c_str(), defaultText.c_str(), buffer.data(), size, file.c_str());
  std::string value =
      win32::Narrow(std::wstring_view(buffer.data(), std::min<DWORD>(length, size - 1)));
  // The caller's size counts bytes; a character that does not fit whole is left out.
  if (value.size() > bufferSize - 1) {
    std::size_t end = bufferSize - 1;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    value.resize(end);
  }
  return value;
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
