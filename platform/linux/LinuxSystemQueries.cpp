/*
 * Answers Windows-style questions about the user, machine, folders, memory, drives and screen from
 * Linux sources: the account database, environment variables, /proc, the XDG folder settings and
 * an X display. The LinuxSystemQueries methods fetch the raw data, and separate functions turn
 * text into results, so the parsing of meminfo, mounts and user-dirs.dirs works on any string
 * handed to it. Folder answers start from HomeDirectory and XdgBaseDirectory, and only
 * SpecialFolderLocation then checks that the folder exists. The display modes are the one result
 * kept between calls.
 */
#include "platform/linux/LinuxSystemQueries.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

#include "platform/core/runtime/StrUtils.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>

namespace platform::linux_services {

namespace {

// Bounds on the small system files read whole; a larger one is not what we expect there.
constexpr std::size_t kSmallFileLimit = std::size_t{64} * 1024;
constexpr std::size_t kMountsLimit = std::size_t{4} * 1024 * 1024;

// Reads a small file (the /proc ones report no size) up to `limit` bytes.
std::optional<std::string> ReadSmallFile(const char* path, std::size_t limit) {
  // Close-on-exec keeps the descriptor out of programs started while the file is open.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  // A longer file is cut off, not refused. The limit is tested between reads, so the text can run
  // past it by less than one buffer.
  while (text.size() < limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here, and the caller gets whatever was read until
    // then.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// An empty variable counts as unset, so callers may look at front() of a result without testing
// for empty.
std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The account of the real user.
std::optional<passwd> Account(std::string& storage) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size; 16384 is then the first try.
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
  // ERANGE means the buffer was too small, so each retry has four times the room: from 16384 bytes
  // the sixth and last try has 16 MiB.
  for (int attempt = 0; attempt < 6; ++attempt, size *= 4) {
    storage.assign(size, '\0');
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, storage.data(), storage.size(), &found);
    if (rc == ERANGE) continue;
    // A return code of 0 with nothing found means that the user id has no account entry.
    if (rc != 0 || !found) return std::nullopt;
    // The entry's strings point into `storage`, so the caller must keep that string alive and
    // unchanged while using them.
    return entry;
  }
  return std::nullopt;
}

// The root "/" keeps its slash, since stripping it would leave an empty path.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// HOME goes before the account database, but only when it is absolute; a relative value is passed
// over as if unset.
std::optional<std::string> HomeDirectory() {
  if (std::optional<std::string> home = Env("HOME"); home && home->front() == '/') return home;
  std::string storage;
  if (std::optional<passwd> account = Account(storage); account && account->pw_dir) {
    std::string dir = account->pw_dir;
    if (!dir.empty() && dir.front() == '/') return dir;
  }
  return std::nullopt;
}

// `fallback` is relative to the home directory. A relative path in the variable is ignored, and
// trailing slashes are dropped so that callers can append "/name".
std::optional<std::string> XdgBaseDirectory(const char* variable, const char* fallback) {
  if (std::optional<std::string> dir = Env(variable); dir && dir->front() == '/') {
    return WithoutTrailingSlash(*dir);
  }
  std::optional<std::string> home = HomeDirectory();
  if (!home) return std::nullopt;
  return IncludeTrailingPathDelimiter(*home) + fallback;
}

namespace {

// Tells where a folder belongs without checking that it is there. With no home directory there is
// no answer for any folder, even when the XDG variables hold absolute paths.
std::optional<std::string> FolderPath(int folder) {
  std::optional<std::string> home = HomeDirectory();
  if (!home) return std::nullopt;
  switch (folder) {
    case CSIDL_DESKTOP:
    case CSIDL_PERSONAL: {
      const bool desktop = folder == CSIDL_DESKTOP;
      if (std::optional<std::string> config = XdgBaseDirectory("XDG_CONFIG_HOME", ".config")) {
        std::optional<std::string> text =
            ReadSmallFile((*config + "/user-dirs.dirs").c_str(), kSmallFileLimit);
        if (text) {
          // A missing file, a missing setting or an unusable value all fall through to the
          // defaults below.
          if (auto dir = UserDirFromConfig(*text, desktop ? "DESKTOP" : "DOCUMENTS", *home)) {
            return dir;
          }
        }
      }
      // As the XDG tools do: Desktop below home, everything else home itself.
      return desktop ? IncludeTrailingPathDelimiter(*home) + "Desktop" : *home;
    }
    case CSIDL_STARTMENU:
      if (std::optional<std::string> data = XdgBaseDirectory("XDG_DATA_HOME", ".local/share")) {
        return *data + "/applications";
      }
      return std::nullopt;
    case CSIDL_STARTUP:
      if (std::optional<std::string> config = XdgBaseDirectory("XDG_CONFIG_HOME", ".config")) {
        return *config + "/autostart";
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Mount points in /proc/self/mounts write space, tab, newline and backslash as \ooo.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound makes sure that three characters follow the backslash; one not followed by three
    // octal digits is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      // Lands on the last digit, and the loop's own step then moves past it.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// `display` must not be empty, because front() is read at once; Env guarantees that for the caller
// below.
bool IsLocalDisplay(const std::string& display) {
  return display.front() == ':' || display.rfind("unix:", 0) == 0 ||
         display.rfind("unix/", 0) == 0 || display.rfind("localhost:", 0) == 0 ||
         display.front() == '/';
}

// The current mode of the default screen, through a connection that lives only for this.
std::vector<DisplayModeRecord> ReadDisplayModes() {
  std::optional<std::string> name = Env("DISPLAY");
  // A display on another machine could keep the start waiting on the network.
  if (!name || !IsLocalDisplay(*name)) return {};
  Display* display = XOpenDisplay(name->c_str());
  if (!display) return {};
  const int screen = DefaultScreen(display);
  DisplayModeRecord mode;
  mode.dmBitsPerPel = static_cast<DWORD>(DefaultDepth(display, screen));
  mode.dmPelsWidth = static_cast<DWORD>(DisplayWidth(display, screen));
  mode.dmPelsHeight = static_cast<DWORD>(DisplayHeight(display, screen));
  mode.dmDisplayFrequency = 0;  // the hardware's default rate
  XCloseDisplay(display);
  return {mode};
}

}  // namespace

// Takes the machine name as uname reports it; a name not listed, such as aarch64, gives 0.
DWORD ProcessorTypeOfMachine(const std::string& machine) {
  // A 32-bit program on any Pentium-class or later x86 processor is told 586.
  if (machine == "x86_64" || machine == "i686" || machine == "i586") return 586;
  if (machine == "i486") return 486;
  if (machine == "i386") return 386;
  return 0;
}

std::optional<MemoryStatusRecord> MemoryStatusFromMeminfo(const std::string& meminfo) {
  std::optional<std::uint64_t> total, available, free, buffers, cached, swapTotal, swapFree;
  std::istringstream lines(meminfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    unsigned long long kib = 0;
    // The key keeps its colon, as the comparisons below expect. Lines without a number after the
    // key are skipped.
    if (!(fields >> key >> kib)) continue;
    // The file's "kB" are units of 1024 bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(kib) * 1024;
    if (key == "MemTotal:") total = bytes;
    if (key == "MemAvailable:") available = bytes;
    if (key == "MemFree:") free = bytes;
    if (key == "Buffers:") buffers = bytes;
    if (key == "Cached:") cached = bytes;
    if (key == "SwapTotal:") swapTotal = bytes;
    if (key == "SwapFree:") swapFree = bytes;
  }
  // The total is the divisor of the load below, so without it there is no record.
  if (!total || *total == 0) return std::nullopt;
  // Kernels before 3.14 have no MemAvailable.
  std::uint64_t avail =
      available ? *available : free.value_or(0) + buffers.value_or(0) + cached.value_or(0);
  // Keeps the unsigned subtraction below from wrapping when the available figure exceeds the
  // total.
  avail = std::min(avail, *total);
  MemoryStatusRecord record;
  record.dwTotalPhys = *total;
  record.dwAvailPhys = avail;
  // Multiplying first keeps the percentage in whole numbers: 8 GiB in total with 2 GiB available
  // gives 6 * 100 / 8 = 75.
  record.dwMemoryLoad = static_cast<DWORD>((*total - avail) * 100 / *total);
  // What can be committed: memory and swap together.
  record.dwTotalPageFile = *total + swapTotal.value_or(0);
  record.dwAvailPageFile = avail + swapFree.value_or(0);
  return record;
}

std::vector<std::string> DriveRootsFromMounts(
    const std::string& mounts, const std::function<bool(const std::string&)>& isDirectory) {
  static const std::set<std::string> local = {
      "ext2",    "ext3",  "ext4",  "xfs",    "btrfs",    "f2fs",    "jfs",  "reiserfs",
      "vfat",    "msdos", "exfat", "ntfs",   "ntfs3",    "fuseblk", "hfs",  "hfsplus",
      "iso9660", "udf",   "zfs",   "nilfs2", "bcachefs", "ufs",     "minix"};
  static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs"};
  // The root is listed even when no line of the table qualifies.
  std::set<std::string> roots = {"/"};
  std::istringstream lines(mounts);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, target, type;
    if (!(fields >> source >> target >> type)) continue;
    const bool isNetwork = network.count(type) != 0;
    // Drops whatever is in neither list, such as proc, sysfs and tmpfs, which are no drives to a
    // user.
    if (!isNetwork && local.count(type) == 0) continue;
    std::string point = Unescaped(target);
    if (point.empty() || point.front() != '/') continue;
    // Network mounts are listed without being looked at, because a stat on a server that does not
    // answer can block.
    if (!isNetwork && !isDirectory(point)) continue;
    // Every root ends in exactly one separator, so a point mounted twice, or "/" itself, appears
    // once; the set also sorts them.
    roots.insert(IncludeTrailingPathDelimiter(WithoutTrailingSlash(point)));
  }
  return {roots.begin(), roots.end()};
}

std::optional<std::string> UserDirFromConfig(const std::string& config, const std::string& name,
                                             const std::string& home) {
  const std::string key = "XDG_" + name + "_DIR=";
  std::optional<std::string> found;
  std::istringstream lines(config);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    // The key must come first after any blanks, so a line commented out with # does not match.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() < 2 || value.front() != '"') continue;
    std::size_t close = value.find('"', 1);
    // A quote after a backslash belongs to the value, so the search goes on to the next one.
    while (close != std::string::npos && value[close - 1] == '\\')
      close = value.find('"', close + 1);
    if (close == std::string::npos) continue;
    std::string raw = value.substr(1, close - 1);
    std::string path;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Drops the backslash and keeps the character after it, whatever it is.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      path += raw[i];
    }
    // The slash is part of the test, so a longer variable name such as $HOMES is not mistaken for
    // $HOME.
    if (path == "$HOME" || path.rfind("$HOME/", 0) == 0) {
      // Skips the five characters of $HOME: with home /home/user, "$HOME/Desk" becomes
      // /home/user/Desk, and "$HOME" alone becomes the home directory.
      path = WithoutTrailingSlash(home + path.substr(5));
    } else if (path.empty() || path.front() != '/') {
      continue;  // only home-relative and absolute paths are allowed there
    }
    found = WithoutTrailingSlash(path);  // the last setting wins
  }
  return found;
}

// Goes by the real user id, and asks LOGNAME only when the account database has no name for it.
std::optional<std::string> LinuxSystemQueries::UserName() {
  std::string storage;
  if (std::optional<passwd> account = Account(storage); account && account->pw_name) {
    return std::string(account->pw_name);
  }
  return Env("LOGNAME");
}

std::optional<std::string> LinuxSystemQueries::ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The zeroed last byte is never offered to the call, so the name stays terminated even when it
  // is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

// The home directory stands in for the Windows directory, and must exist to be given.
std::optional<std::string> LinuxSystemQueries::WindowsDirectory() {
  std::optional<std::string> home = HomeDirectory();
  if (!home || !IsDirectory(*home)) return std::nullopt;
  return WithoutTrailingSlash(*home);
}

std::optional<std::string> LinuxSystemQueries::SystemDirectory() {
  return std::string("/usr/bin");
}

std::optional<ItemIdList> LinuxSystemQueries::SpecialFolderLocation(HWND, int folder) {
  std::optional<std::string> path = FolderPath(folder);
  if (!path || !IsDirectory(*path)) return std::nullopt;
  return ItemIdList{*path};
}

std::optional<std::string> LinuxSystemQueries::FindEntryName(const std::string& path) {
  // As the lookup this stands for, a path ending with a separator names no entry.
  if (path.empty() || path.back() == '/') return std::nullopt;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link whose target is gone is still found.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return ExtractFileName(path);
}

SystemInfoRecord LinuxSystemQueries::SystemInfo() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return SystemInfoRecord{ProcessorTypeOfMachine(names.machine)};
}

MemoryStatusRecord LinuxSystemQueries::MemoryStatus() {
  if (std::optional<std::string> text = ReadSmallFile("/proc/meminfo", kSmallFileLimit)) {
    if (std::optional<MemoryStatusRecord> record = MemoryStatusFromMeminfo(*text)) return *record;
  }
  // Reached when /proc/meminfo cannot be read or holds no usable total.
  struct sysinfo info {};
  if (::sysinfo(&info) != 0 || info.totalram == 0) return {};
  // sysinfo counts in blocks of mem_unit bytes; 0 is taken as plain bytes.
  const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  MemoryStatusRecord record;
  record.dwTotalPhys = info.totalram * unit;
  // sysinfo has no figure for the page cache, so this usually comes out lower than MemAvailable
  // would.
  record.dwAvailPhys =
      std::min<std::uint64_t>((info.freeram + info.bufferram) * unit, record.dwTotalPhys);
  record.dwMemoryLoad =
      static_cast<DWORD>((record.dwTotalPhys - record.dwAvailPhys) * 100 / record.dwTotalPhys);
  record.dwTotalPageFile = record.dwTotalPhys + info.totalswap * unit;
  record.dwAvailPageFile = record.dwAvailPhys + info.freeswap * unit;
  return record;
}

// Each root is followed by a zero byte: mounts at / and /home give "/", zero, "/home/", zero, 9
// bytes in all. Callers must go by the string's size, not by its first zero.
std::string LinuxSystemQueries::LogicalDriveStrings() {
  std::optional<std::string> mounts = ReadSmallFile("/proc/self/mounts", kMountsLimit);
  if (!mounts) return {};
  std::string stored;
  for (const std::string& root : DriveRootsFromMounts(*mounts, IsDirectory)) {
    stored += root;
    stored += '\0';
  }
  return stored;
}

LinuxSystemQueries::LinuxSystemQueries() : readDisplayModes_(ReadDisplayModes) {}

// The given reader replaces the X display as the source of modes; it is not called until
// DisplayMode first needs it.
LinuxSystemQueries::LinuxSystemQueries(DisplayModeReader readDisplayModes)
    : readDisplayModes_(std::move(readDisplayModes)) {}

std::optional<DisplayModeRecord> LinuxSystemQueries::DisplayMode(DWORD mode) {
  // An empty list is kept too, so a failed read is not tried again, and a later change of the
  // screen's mode is not seen by this object.
  if (!displayModes_) displayModes_ = readDisplayModes_();
  if (mode >= displayModes_->size()) return std::nullopt;
  return (*displayModes_)[mode];
}

}  // namespace platform::linux_services
