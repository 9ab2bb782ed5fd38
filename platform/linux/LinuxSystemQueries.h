#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/SystemQueries.h"

namespace platform::linux_services {

// The system queries answered from this Linux machine. What Linux has no equivalent for
// (the version record, the registry) fails, as the call would on a system without it.
// Every answer is bounded local work: no network, no waiting on other programs.
//
// - user: the real user's account name, else $LOGNAME; computer: the host name
// - Windows directory: the user's home directory (where a program the user opens starts);
//   system directory: /usr/bin
// - shell folders: the XDG desktop and documents folders, the applications menu folder as
//   Start menu and the autostart folder as Startup; a folder that does not exist fails
// - drives: the mount points of real file systems, sorted, each ending with "/"
// - display modes: the current mode of the X screen of a local $DISPLAY, if any, or what the
//   given reader answers (a toolkit that holds a display connection already)
class LinuxSystemQueries : public SystemQueries {
 public:
  using DisplayModeReader = std::function<std::vector<DisplayModeRecord>()>;
  LinuxSystemQueries();
  explicit LinuxSystemQueries(DisplayModeReader readDisplayModes);

  std::optional<std::string> UserName() override;
  std::optional<std::string> ComputerName() override;
  std::optional<std::string> WindowsDirectory() override;
  std::optional<std::string> SystemDirectory() override;
  bool ShellAllocator() override { return true; }
  std::optional<ItemIdList> SpecialFolderLocation(HWND owner, int folder) override;
  std::string PathFromIdList(const ItemIdList& list) override { return list.id; }
  std::optional<std::string> FindEntryName(const std::string& path) override;
  SystemInfoRecord SystemInfo() override;
  MemoryStatusRecord MemoryStatus() override;
  std::string LogicalDriveStrings() override;
  std::optional<DisplayModeRecord> DisplayMode(DWORD mode) override;

 private:
  DisplayModeReader readDisplayModes_;
  std::optional<std::vector<DisplayModeRecord>> displayModes_;  // asked once
};

// Parts that read files, open for tests.
// dwProcessorType for a machine name as uname gives it (x86_64, i686, ...); 0 when unknown.
DWORD ProcessorTypeOfMachine(const std::string& machine);
// From the text of /proc/meminfo; nothing when it lacks the total.
std::optional<MemoryStatusRecord> MemoryStatusFromMeminfo(const std::string& meminfo);
// From the text of /proc/self/mounts: "/" and the mount points of real file systems, sorted,
// without repeats, each ending with "/". A local file system's mount point counts only when
// isDirectory says so (a file mounted over a file is no drive); network ones are not asked
// about, as that could wait on the network.
std::vector<std::string> DriveRootsFromMounts(
    const std::string& mounts, const std::function<bool(const std::string&)>& isDirectory);
// The user's home folder: $HOME when it is absolute, else the account's; nothing when neither.
std::optional<std::string> HomeDirectory();
// An XDG base folder: $<variable> when it is absolute, else the home folder + "/" + fallback.
std::optional<std::string> XdgBaseDirectory(const char* variable, const char* fallback);
// From the text of user-dirs.dirs: the folder of XDG_<name>_DIR with $HOME expanded.
std::optional<std::string> UserDirFromConfig(const std::string& config, const std::string& name,
                                             const std::string& home);

}  // namespace platform::linux_services
