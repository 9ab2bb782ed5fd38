/*
 * Checks the Linux system answers on two levels: functions that parse given text, and
 * LinuxSystemQueries working on the real machine. The parsing tests use invented memory, mount and
 * user folder texts, so their results can be worked out by hand. The machine tests share a fixture
 * that points HOME at a temporary directory and unsets the XDG and DISPLAY variables, so the
 * settings of whoever runs them have no influence. MakeOnLinux places the Linux queries in a
 * simulated system, and the TSysInfo component then draws its answers from them.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxSystemQueries.h"
#include "platform/sim/SimSystem.h"
#include "sysinfo/SysInfo.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform::linux_services;

// Newer 32-bit and 64-bit x86 names share 586, the highest type reported; names outside that
// family, and an empty one, give 0.
TEST(LinuxAnswers, ProcessorTypeOfMachine) {
  const std::pair<const char*, platform::DWORD> rows[] = {
      {"x86_64", 586}, {"i686", 586},  {"i586", 586},  {"i486", 486},
      {"i386", 386},   {"aarch64", 0}, {"riscv64", 0}, {"", 0}};
  for (const auto& [machine, type] : rows)
    EXPECT_EQ(ProcessorTypeOfMachine(machine), type) << machine;
}

TEST(LinuxAnswers, MemoryFromMeminfo) {
  const std::string meminfo =
      "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     333 kB\n"
      "Buffers:           10 kB\nCached:           200 kB\nSwapTotal:       2000 kB\n"
      "SwapFree:        1500 kB\n";
  std::optional<platform::MemoryStatusRecord> r = MemoryStatusFromMeminfo(meminfo);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dwTotalPhys, 1000u * 1024);
  EXPECT_EQ(r->dwAvailPhys, 333u * 1024);
  // 667 of 1000 kB are in use, which is 66.7 percent, cut to 66. The page file figures are memory
  // plus swap: 1000 + 2000 in total and 333 + 1500 available.
  EXPECT_EQ(r->dwMemoryLoad, 66u);
  EXPECT_EQ(r->dwTotalPageFile, 3000u * 1024);
  EXPECT_EQ(r->dwAvailPageFile, 1833u * 1024);

  // Older kernels: free, buffers and cache count as available.
  r = MemoryStatusFromMeminfo(
      "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 10 kB\nCached: 90 kB\n");
  ASSERT_TRUE(r);
  // Without MemAvailable the sum is 100 + 10 + 90 = 200 kB. With no swap lines the page file total
  // is the physical memory alone.
  EXPECT_EQ(r->dwAvailPhys, 200u * 1024);
  EXPECT_EQ(r->dwMemoryLoad, 80u);
  EXPECT_EQ(r->dwTotalPageFile, r->dwTotalPhys);

  // Without MemTotal there is no record at all, rather than one filled with zeros.
  EXPECT_FALSE(MemoryStatusFromMeminfo("MemFree: 1 kB\n"));
  EXPECT_FALSE(MemoryStatusFromMeminfo(""));
}

// Kernel file systems such as proc and tmpfs are dropped, but an overlay counts since it can be
// the root. The escape \040 becomes a blank, the repeated /home appears once, a slash already
// present is not doubled, and a line with too few fields is passed over.
TEST(LinuxAnswers, DriveRootsAreRealFileSystemsSortedWithSlash) {
  const std::string mounts =
      "proc /proc proc rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "overlay / overlay rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sdb1 /media/USB\\040STICK vfat rw 0 0\n"
      "/dev/sda2 /etc/hosts ext4 rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "/dev/sr0 /media/cdrom/ iso9660 ro 0 0\n"
      "broken line\n";
  std::vector<std::string> asked;
  // Refuses /etc/hosts, a single file mounted over another as containers do, and records each path
  // it is asked about.
  auto isDirectory = [&](const std::string& path) {
    asked.push_back(path);
    return path != "/etc/hosts";
  };
  EXPECT_EQ(
      DriveRootsFromMounts(mounts, isDirectory),
      (std::vector<std::string>{"/", "/home/", "/media/USB STICK/", "/media/cdrom/", "/mnt/nfs/"}));
  // Network mounts must be listed without being looked at, because a query on a share whose server
  // is gone can block for a long time.
  for (const std::string& path : asked) EXPECT_NE(path, "/mnt/nfs");
  // The root is reported even when no mounts are known.
  EXPECT_EQ(DriveRootsFromMounts("", isDirectory), std::vector<std::string>{"/"});
}

// Only absolute paths and those starting with $HOME are accepted, so the relative "Music" counts
// as not configured. A slash at the end is dropped and escaped quotes are restored.
TEST(LinuxAnswers, UserDirsFromConfig) {
  const std::string config =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
      "XDG_MUSIC_DIR=\"Music\"\n"
      "XDG_PICTURES_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"\n";
  EXPECT_EQ(UserDirFromConfig(config, "DESKTOP", "/home/u"), "/home/u/Schreibtisch");
  EXPECT_EQ(UserDirFromConfig(config, "DOCUMENTS", "/home/u"), "/data/docs");
  EXPECT_EQ(UserDirFromConfig(config, "MUSIC", "/home/u"), std::nullopt);
  EXPECT_EQ(UserDirFromConfig(config, "PICTURES", "/home/u"), "/home/u");
  EXPECT_EQ(UserDirFromConfig(config, "VIDEOS", "/home/u"), "/home/u/My \"Films\"");
  EXPECT_EQ(UserDirFromConfig(config, "DOWNLOAD", "/home/u"), std::nullopt);
}

// A private home with XDG settings, and the environment restored afterwards.
class LinuxMachine : public ::testing::Test {
 protected:
  platform::Owned<TSysInfo> MakeOnLinux(platform::sim::SimSystem& sys) {
    // The queries are exchanged before the component is made, so anything it asks while being
    // built is answered by Linux too.
    sys.sim().queries = std::make_unique<LinuxSystemQueries>();
    return platform::MakeOwnerless<TSysInfo>();
  }
  // The directory is declared first because home_ and HOME are taken from it. Members are
  // destroyed in reverse order, so HOME is restored before the directory goes.
  qntest::TempDir homeDir_;
  const std::string home_ = homeDir_.Path();
  qntest::ScopedEnv homeEnv_{"HOME", home_};
  qntest::ScopedEnv configEnv_{"XDG_CONFIG_HOME", std::nullopt};
  qntest::ScopedEnv dataEnv_{"XDG_DATA_HOME", std::nullopt};
  qntest::ScopedEnv displayEnv_{"DISPLAY", std::nullopt};
};

TEST_F(LinuxMachine, ComponentReadsThisMachine) {
  platform::sim::SimSystem sys;
  auto info = MakeOnLinux(sys);

  passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(info->LogOnUserName(), account->pw_name);
  // The zeroed array and the size less one keep the name terminated even when it fills the buffer.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(info->ComputerName(), host);
  EXPECT_EQ(info->WindowsDir(), home_);
  EXPECT_EQ(info->WindowsSystemDir(), "/usr/bin");

  // No version record and no registry here: the fallbacks show.
  EXPECT_EQ(info->PlatForm(), "UnSuccessful");
  EXPECT_EQ(info->BuildNo(), "");
  EXPECT_EQ(info->Version(), "0.0");
  EXPECT_EQ(info->Owner(), "UnSuccesuful");
  EXPECT_EQ(info->Organization(), "UnSuccesuful");
  EXPECT_EQ(info->ProductID(), "UnKnownProductID");
  EXPECT_EQ(info->PlusVersion(), "UnKnownProductID");
  EXPECT_EQ(info->NtProductType(), ntNone);

#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(info->ProcessorType(), "INTEL_PENTIUM");
#endif
  info->SetMemoryStatusKind(mkMB);
  const int total = info->MemoryTotal();
  EXPECT_GT(total, 0);
  EXPECT_LE(info->MemoryFree(), total);
  // The page file total includes physical memory, so it cannot be smaller.
  EXPECT_GE(info->PageTotal(), total);
  EXPECT_GE(info->MemoryLoad(), 0);
  EXPECT_LE(info->MemoryLoad(), 100);

  const platform::TStringList& drives = info->DriveList();
  ASSERT_GE(drives.Count(), 1);
  EXPECT_EQ(drives.Strings(0), "/");
  for (int i = 1; i < drives.Count(); ++i) {
    // A strict comparison also rules out duplicates.
    EXPECT_LT(drives.Strings(i - 1), drives.Strings(i));
    EXPECT_EQ(drives.Strings(i).back(), '/');
  }
  // No display: no modes, and nothing waited for.
  EXPECT_EQ(info->DisplayInfo().Count(), 0);
}

TEST_F(LinuxMachine, ShellFoldersFollowTheUsersXdgSettings) {
  fs::create_directories(home_ + "/.config/autostart");
  fs::create_directories(home_ + "/Schreibtisch");
  {
    // The inner block closes the stream, so the text is on disk before the component reads it.
    std::ofstream dirs(home_ + "/.config/user-dirs.dirs");
    dirs << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  }
  platform::sim::SimSystem sys;
  auto info = MakeOnLinux(sys);
  EXPECT_EQ(info->DeskTopDir(), home_ + "/Schreibtisch");
  EXPECT_EQ(info->PersonalDir(), home_);  // documents not configured: home itself
  EXPECT_EQ(info->StartUpDir(), home_ + "/.config/autostart");
  EXPECT_EQ(info->StartMenuDir(), "");  // no applications folder yet

  fs::create_directories(home_ + "/data/applications");
  ::setenv("XDG_DATA_HOME", (home_ + "/data/").c_str(), 1);
  // With the configuration gone, the desktop falls back to the Desktop folder in the home
  // directory, which this test never creates.
  fs::remove(home_ + "/.config/user-dirs.dirs");
  platform::sim::SimSystem again;
  auto second = MakeOnLinux(again);
  // The slash at the end of XDG_DATA_HOME is not doubled in the result.
  EXPECT_EQ(second->StartMenuDir(), home_ + "/data/applications");
  EXPECT_EQ(second->DeskTopDir(), "");  // ~/Desktop does not exist
}

TEST_F(LinuxMachine, LookupsAndLongPathsOnTheRealFileSystem) {
  fs::create_directories(home_ + "/Long Name/inner");
  LinuxSystemQueries q;
  EXPECT_EQ(q.FindEntryName(home_ + "/Long Name"), "Long Name");
  // With a slash at the end the path has no last name to find. LongPathFromShort therefore has to
  // drop that slash itself, and it returns a path it cannot find as given.
  EXPECT_EQ(q.FindEntryName(home_ + "/Long Name/"), std::nullopt);
  EXPECT_EQ(q.FindEntryName(home_ + "/missing"), std::nullopt);
  EXPECT_EQ(LongPathFromShort(home_ + "/Long Name/inner/", q), home_ + "/Long Name/inner");
  EXPECT_EQ(LongPathFromShort(home_ + "/missing/x", q), home_ + "/missing/x");
  EXPECT_EQ(LongPathFromShort("/", q), "/");
}

TEST_F(LinuxMachine, RemoteDisplayIsNotContacted) {
  ::setenv("DISPLAY", "display.invalid:0", 1);
  LinuxSystemQueries q;
  EXPECT_EQ(q.DisplayMode(0), std::nullopt);
}

// The current mode of a private X server.
TEST_F(LinuxMachine, DisplayModeOfTheXScreen) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The server gets the pipe as descriptor 3, the number passed with -displayfd, and writes the
  // display it chose there. That avoids clashing with a display already in use.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3",         "-screen",
                                   "0",    "800x600x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/usr/bin/Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ASSERT_EQ(spawned, 0);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The number may arrive in pieces, so reading goes on to the line end. Each wait is limited to
  // ten seconds, and a server that exits early ends the loop through a read of 0, as this process
  // has closed its own write end.
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char c[16];
    ssize_t n = ::read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  std::optional<platform::DisplayModeRecord> mode;
  std::optional<platform::DisplayModeRecord> next;
  if (!number.empty()) {
    ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    LinuxSystemQueries q;
    mode = q.DisplayMode(0);
    next = q.DisplayMode(1);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // These checks wait until the server has been stopped and reaped, since a failed ASSERT returns
  // at once and would leave it running.
  ASSERT_FALSE(number.empty());
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->dmPelsWidth, 800u);
  EXPECT_EQ(mode->dmPelsHeight, 600u);
  EXPECT_EQ(mode->dmBitsPerPel, 24u);
  // Only the current mode is listed, so index 1 is already past the end.
  EXPECT_FALSE(next);
}

}  // namespace
