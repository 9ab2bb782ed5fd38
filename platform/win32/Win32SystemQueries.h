#pragma once

#include "platform/core/SystemQueries.h"

namespace platform::win32 {

// The machine's facts from the system's own calls.
class Win32SystemQueries : public SystemQueries {
 public:
  std::optional<OsVersionRecord> VersionRecord() override;
  std::optional<std::string> UserName() override;
  std::optional<std::string> ComputerName() override;
  std::optional<std::string> WindowsDirectory() override;
  std::optional<std::string> SystemDirectory() override;
  bool ShellAllocator() override { return true; }
  std::optional<ItemIdList> SpecialFolderLocation(HWND owner, int folder) override;
  std::string PathFromIdList(const ItemIdList& list) override;
  std::optional<std::string> FindEntryName(const std::string& path) override;
  SystemInfoRecord SystemInfo() override;
  MemoryStatusRecord MemoryStatus() override;
  std::string LogicalDriveStrings() override;
  std::optional<DisplayModeRecord> DisplayMode(DWORD mode) override;
  HKEY OpenRegistryKey(HKEY parent, const std::string& path) override;
  void CloseRegistryKey(HKEY key) override;
  std::optional<RegistryValue> QueryRegistryValue(HKEY key, const std::string& name) override;
};

}  // namespace platform::win32
