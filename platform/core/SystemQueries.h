#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/runtime/SystemTypes.h"

namespace platform {

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The running system's version, as the version call reports it.
struct OsVersionRecord {
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  std::string szCSDVersion;  // service text; a NUL in it ends it
};

// The memory state. Counts are bytes in 64 bits; whoever shows them in 32 bits decides
// what to do with the larger ones.
struct MemoryStatusRecord {
  DWORD dwMemoryLoad = 0;  // percent in use
  std::uint64_t dwTotalPhys = 0;
  std::uint64_t dwAvailPhys = 0;
  std::uint64_t dwTotalPageFile = 0;
  std::uint64_t dwAvailPageFile = 0;
};

struct SystemInfoRecord {
  DWORD dwProcessorType = 0;  // 386, 486, 586, 860, 2000, 3000, 4000, 21064 or another number
};

struct DisplayModeRecord {
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmDisplayFrequency = 0;
};

// Shell folder numbers.
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_STARTUP = 7;
inline constexpr int CSIDL_STARTMENU = 11;

// Names one shell folder; only the queries that made it understand it.
struct ItemIdList {
  std::string id;
};

// Registry keys: predefined roots and opened keys; 0 is no key.
using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

struct RegistryValue {
  // Plain and expandable text both count as text; the text is taken as stored.
  bool isText = false;
  std::string text;  // for a text value
};

// The facts about the machine that the system-information component asks for. Each backend
// answers them; this base answers every one as a failed call (and the memory and processor
// calls with zeros), which is also the answer wherever the running system has no equivalent.
class SystemQueries {
 public:
  virtual ~SystemQueries() = default;

  // The version call; nothing when it fails.
  virtual std::optional<OsVersionRecord> VersionRecord() { return std::nullopt; }
  // The logged-on user's name, however long; nothing when the call fails.
  virtual std::optional<std::string> UserName() { return std::nullopt; }
  virtual std::optional<std::string> ComputerName() { return std::nullopt; }
  virtual std::optional<std::string> WindowsDirectory() { return std::nullopt; }
  virtual std::optional<std::string> SystemDirectory() { return std::nullopt; }

  // Shell folders: whether the shell's allocator is to be had; a folder's identifier list by
  // its number (nothing when that fails); the file-system path an identifier list names.
  virtual bool ShellAllocator() { return false; }
  virtual std::optional<ItemIdList> SpecialFolderLocation(HWND /*owner*/, int /*folder*/) {
    return std::nullopt;
  }
  virtual std::string PathFromIdList(const ItemIdList& /*list*/) { return {}; }

  // Looks one path up, without wildcards, any attributes: the found entry's name, or nothing.
  virtual std::optional<std::string> FindEntryName(const std::string& /*path*/) {
    return std::nullopt;
  }

  virtual SystemInfoRecord SystemInfo() { return {}; }
  virtual MemoryStatusRecord MemoryStatus() { return {}; }

  // The root of every logical drive, each followed by NUL, as one text; empty when the
  // call fails.
  virtual std::string LogicalDriveStrings() { return {}; }

  // Display mode number `mode` of the current display; nothing when there is no such mode.
  virtual std::optional<DisplayModeRecord> DisplayMode(DWORD /*mode*/) { return std::nullopt; }

  // Registry, read only. OpenRegistryKey opens an existing key below `parent` (a root or an
  // opened key) by a path of "\"-separated names, never creating one; 0 when it does not
  // open. QueryRegistryValue gives nothing when the key has no such value.
  virtual HKEY OpenRegistryKey(HKEY /*parent*/, const std::string& /*path*/) { return 0; }
  virtual void CloseRegistryKey(HKEY /*key*/) {}
  virtual std::optional<RegistryValue> QueryRegistryValue(HKEY /*key*/,
                                                          const std::string& /*name*/) {
    return std::nullopt;
  }
};

}  // namespace platform
