#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/SystemQueries.h"

namespace platform::sim {

// Registry names compare without regard to ASCII letter case, as the registry does.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

enum class SimOs { Windows95, Windows98, WindowsNT351, WindowsNT4, Windows2000 };

// Scripted answers of the system queries. Every answer is a public field a test may change;
// a failing call is an empty optional (or false, or an empty text where the call says so).
// Starts as a Windows 98 machine on which every call answers.
class SimSystemQueries : public SystemQueries {
 public:
  SimSystemQueries();

  static constexpr const char* kWindowsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  static constexpr const char* kWindowsNtKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  static constexpr const char* kProductOptionsKey =
      "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

  static OsVersionRecord VersionOf(SimOs os);
  // The version record of `os`, and a registry as that system keeps it: the version key with
  // owner, organisation, product ID (and the Plus! version on 95/98), and on NT the product
  // options key saying "WinNT".
  void Use(SimOs os);

  std::optional<OsVersionRecord> version;
  std::optional<std::string> userName = "taro";
  std::optional<std::string> computerName = "PC-TARO";
  std::optional<std::string> windowsDirectory = "/WINDOWS";
  std::optional<std::string> systemDirectory = "/WINDOWS/SYSTEM";

  bool shellAllocator = true;
  int allocatorRequests = 0;
  // Folder number -> the path the shell gives for it; a missing number fails.
  std::map<int, std::string> specialFolders;
  std::vector<int> folderRequests;

  // Path as looked up -> the name the file system reports for its last component.
  std::map<std::string, std::string> files;
  std::vector<std::string> lookups;

  SystemInfoRecord systemInfo{586};
  int systemInfoCalls = 0;
  MemoryStatusRecord memory{35, 64ull << 20, 20ull << 20, 200ull << 20, 150ull << 20};
  int memoryStatusCalls = 0;

  // Roots each followed by NUL; empty makes the call fail.
  std::string drives;
  void SetDrives(const std::vector<std::string>& roots);

  std::vector<DisplayModeRecord> displayModes{
      {8, 640, 480, 60}, {16, 800, 600, 60}, {32, 1024, 768, 75}};

  // HKEY_LOCAL_MACHINE: key path (no leading or trailing "\") -> values. A key also exists
  // when a deeper one does.
  using Values = std::map<std::string, RegistryValue, NoCaseLess>;
  std::map<std::string, Values, NoCaseLess> registry;
  void SetRegistryText(const std::string& key, const std::string& name, std::string text);
  // A value of a type other than text (a number).
  void SetRegistryNonText(const std::string& key, const std::string& name);
  void RemoveRegistryValue(const std::string& key, const std::string& name);
  void RemoveRegistryKey(const std::string& key);
  std::vector<std::string> registryOpens;  // every path asked for, opened or not
  int OpenRegistryKeyCount() const { return static_cast<int>(openKeys_.size()); }

  // SystemQueries
  std::optional<OsVersionRecord> VersionRecord() override { return version; }
  std::optional<std::string> UserName() override { return userName; }
  std::optional<std::string> ComputerName() override { return computerName; }
  std::optional<std::string> WindowsDirectory() override { return windowsDirectory; }
  std::optional<std::string> SystemDirectory() override { return systemDirectory; }
  bool ShellAllocator() override;
  std::optional<ItemIdList> SpecialFolderLocation(HWND owner, int folder) override;
  std::string PathFromIdList(const ItemIdList& list) override { return list.id; }
  std::optional<std::string> FindEntryName(const std::string& path) override;
  SystemInfoRecord SystemInfo() override;
  MemoryStatusRecord MemoryStatus() override;
  std::string LogicalDriveStrings() override { return drives; }
  std::optional<DisplayModeRecord> DisplayMode(DWORD mode) override;
  HKEY OpenRegistryKey(HKEY parent, const std::string& path) override;
  void CloseRegistryKey(HKEY key) override;
  std::optional<RegistryValue> QueryRegistryValue(HKEY key, const std::string& name) override;

 private:
  bool KeyExists(const std::string& path) const;
  std::map<HKEY, std::string> openKeys_;
  HKEY nextKey_ = 0x1000;
};

}  // namespace platform::sim
