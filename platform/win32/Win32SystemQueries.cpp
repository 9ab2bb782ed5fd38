#include "platform/win32/Win32SystemQueries.h"

#include <string>
#include <vector>

#include "platform/os/win32/Win32Text.h"

// The system's headers last: their macros would rename the program's own constants.
#include <windows.h>

#include <shlobj.h>

namespace platform::win32 {

namespace {

using DirectoryCall = ::UINT(WINAPI*)(wchar_t*, ::UINT);

std::optional<std::string> Directory(DirectoryCall call) {
  wchar_t buffer[MAX_PATH * 4] = {};
  const ::UINT length = call(buffer, static_cast<::UINT>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return std::nullopt;
  return Narrow(std::wstring_view(buffer, length));
}

::HKEY NativeKey(platform::HKEY key) {
  // The predefined roots share their numbers with the system's.
  return reinterpret_cast<::HKEY>(static_cast<std::uintptr_t>(key));
}

}  // namespace

std::optional<OsVersionRecord> Win32SystemQueries::VersionRecord() {
  // The version call proper answers an older version to programs without a manifest; the
  // kernel's own call tells the truth.
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto call = ntdll ? reinterpret_cast<RtlGetVersionCall>(
                          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!call || call(&info) != 0) return std::nullopt;
  OsVersionRecord record;
  record.dwMajorVersion = static_cast<platform::DWORD>(info.dwMajorVersion);
  record.dwMinorVersion = static_cast<platform::DWORD>(info.dwMinorVersion);
  record.dwBuildNumber = static_cast<platform::DWORD>(info.dwBuildNumber);
  record.dwPlatformId = static_cast<platform::DWORD>(info.dwPlatformId);
  record.szCSDVersion = Narrow(info.szCSDVersion);
  return record;
}

std::optional<std::string> Win32SystemQueries::UserName() {
  std::vector<wchar_t> buffer(257);
  ::DWORD size = static_cast<::DWORD>(buffer.size());
  if (!::GetUserNameW(buffer.data(), &size)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.resize(size);
    if (!::GetUserNameW(buffer.data(), &size)) return std::nullopt;
  }
  return Narrow(buffer.data());
}

std::optional<std::string> Win32SystemQueries::ComputerName() {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  ::DWORD size = static_cast<::DWORD>(std::size(buffer));
  if (!::GetComputerNameW(buffer, &size)) return std::nullopt;
  return Narrow(std::wstring_view(buffer, size));
}

std::optional<std::string> Win32SystemQueries::WindowsDirectory() {
  return Directory(::GetWindowsDirectoryW);
}

std::optional<std::string> Win32SystemQueries::SystemDirectory() {
  return Directory(::GetSystemDirectoryW);
}

std::optional<ItemIdList> Win32SystemQueries::SpecialFolderLocation(HWND /*owner*/, int folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::nullopt;
  }
  return ItemIdList{Narrow(path)};
}

std::string Win32SystemQueries::PathFromIdList(const ItemIdList& list) {
  return list.id;
}

std::optional<std::string> Win32SystemQueries::FindEntryName(const std::string& path) {
  WIN32_FIND_DATAW found{};
  ::HANDLE search = ::FindFirstFileW(Widen(path).c_str(), &found);
  if (search == reinterpret_cast<::HANDLE>(static_cast<::LONG_PTR>(-1))) return std::nullopt;
  ::FindClose(search);
  return Narrow(found.cFileName);
}

SystemInfoRecord Win32SystemQueries::SystemInfo() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  return SystemInfoRecord{static_cast<platform::DWORD>(info.dwProcessorType)};
}

MemoryStatusRecord Win32SystemQueries::MemoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return {};
  return MemoryStatusRecord{static_cast<platform::DWORD>(status.dwMemoryLoad), status.ullTotalPhys,
                            status.ullAvailPhys, status.ullTotalPageFile, status.ullAvailPageFile};
}

std::string Win32SystemQueries::LogicalDriveStrings() {
  wchar_t buffer[1024] = {};
  const ::DWORD length = ::GetLogicalDriveStringsW(static_cast<::DWORD>(std::size(buffer)), buffer);
  if (length == 0 || length >= std::size(buffer)) return {};
  return Narrow(std::wstring_view(buffer, length));
}

std::optional<DisplayModeRecord> Win32SystemQueries::DisplayMode(platform::DWORD mode) {
  DEVMODEW dev{};
  dev.dmSize = sizeof dev;
  if (!::EnumDisplaySettingsW(nullptr, mode, &dev)) return std::nullopt;
  return DisplayModeRecord{static_cast<platform::DWORD>(dev.dmBitsPerPel),
                           static_cast<platform::DWORD>(dev.dmPelsWidth),
                           static_cast<platform::DWORD>(dev.dmPelsHeight),
                           static_cast<platform::DWORD>(dev.dmDisplayFrequency)};
}

platform::HKEY Win32SystemQueries::OpenRegistryKey(platform::HKEY parent, const std::string& path) {
  ::HKEY key = nullptr;
  if (::RegOpenKeyExW(NativeKey(parent), Widen(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 0;
  }
  return reinterpret_cast<std::uintptr_t>(key);
}

void Win32SystemQueries::CloseRegistryKey(platform::HKEY key) {
  if (key != 0) ::RegCloseKey(NativeKey(key));
}

std::optional<RegistryValue> Win32SystemQueries::QueryRegistryValue(platform::HKEY key,
                                                                    const std::string& name) {
  const std::wstring valueName = Widen(name);
  ::DWORD type = 0, size = 0;
  if (::RegQueryValueExW(NativeKey(key), valueName.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<BYTE> data(size + sizeof(wchar_t), 0);
  if (::RegQueryValueExW(NativeKey(key), valueName.c_str(), nullptr, &type, data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValue value;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    value.isText = true;
    value.text = Narrow(reinterpret_cast<const wchar_t*>(data.data()));
  }
  return value;
}

}  // namespace platform::win32
