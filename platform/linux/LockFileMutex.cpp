#include "platform/linux/LockFileMutex.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/runtime/StrUtils.h"
#include "platform/os/posix/SharedFolders.h"

namespace platform::linux_services {

namespace {

using namespace std::chrono_literals;

// A holder is between bind() and listen(), or a probe holds the lock file for a moment: how long
// a start waits for either to settle before it judges.
constexpr auto kSettle = 100ms;
constexpr auto kRetry = 2ms;

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(std::exchange(fd, -1));
}

// --- The abstract socket -------------------------------------------------------------------

std::optional<sockaddr_un> SocketAddress(const std::string& name, const LockFileMutex::Scope& s,
                                         socklen_t& length) {
  const std::string path = std::string(1, '\0') + "quillnest/" + IntToStr(static_cast<int>(s.uid)) +
                           "/" + s.display + "/" + name;
  sockaddr_un address{};
  if (path.size() > sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  return address;
}

enum class Listener { None, Ours, Foreign };

// Who listens on the address: a process of this user, another user's, or nobody.
Listener WhoListens(const sockaddr_un& address, socklen_t length, unsigned uid) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Listener::None;
  Listener result = Listener::None;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    result = known && peer.uid == uid ? Listener::Ours : Listener::Foreign;
  } else if (errno == EAGAIN) {
    // A full backlog: whoever it is cannot be told; the lock file decides.
    result = Listener::Foreign;
  }
  CloseFd(fd);
  return result;
}

enum class Taken { Held, Ours, Unavailable };

// Binds and listens on the name, or finds who has it.
Taken TakeSocket(const std::string& name, const LockFileMutex::Scope& scope, int& held,
                 std::string& why) {
  socklen_t length = 0;
  std::optional<sockaddr_un> address = SocketAddress(name, scope, length);
  if (!address) {
    why = "the name is too long for a socket";
    return Taken::Unavailable;
  }
  held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (held < 0) {
    why = std::string("no socket: ") + std::strerror(errno);
    return Taken::Unavailable;
  }
  const auto deadline = std::chrono::steady_clock::now() + kSettle;
  for (;;) {
    if (bind(held, reinterpret_cast<const sockaddr*>(&*address), length) == 0) {
      if (listen(held, SOMAXCONN) == 0) return Taken::Held;
      why = std::string("the socket cannot listen: ") + std::strerror(errno);
      break;
    }
    if (errno != EADDRINUSE) {
      why = std::string("the socket cannot be bound: ") + std::strerror(errno);
      break;
    }
    const Listener listener = WhoListens(*address, length, scope.uid);
    if (listener == Listener::Ours) {
      CloseFd(held);
      return Taken::Ours;
    }
    if (listener == Listener::Foreign || std::chrono::steady_clock::now() >= deadline) {
      why = "the socket name is held by another user";
      break;
    }
    // Bound but not listening yet, or just closed: look again.
    std::this_thread::sleep_for(kRetry);
  }
  CloseFd(held);
  return Taken::Unavailable;
}

// --- The lock file -------------------------------------------------------------------------

// A directory this user alone can change: owned by the user (or root, for the home directory
// itself) and writable by nobody else.
bool Private(const struct stat& st, unsigned uid, bool rootMayOwn) {
  return S_ISDIR(st.st_mode) && (st.st_uid == uid || (rootMayOwn && st.st_uid == 0)) &&
         (st.st_mode & 022) == 0;
}

// ".cache/quillnest" in the home directory, created when `create` is set; nothing when it (or a
// directory above it) could be changed by another user.
std::optional<std::string> LockDirectory(const LockFileMutex::Scope& scope, bool create,
                                         std::string& why) {
  if (scope.home.empty() || scope.home[0] != '/') {
    why = "no home directory";
    return std::nullopt;
  }
  struct stat st {};
  if (stat(scope.home.c_str(), &st) != 0 || !Private(st, scope.uid, true)) {
    why = "the home directory " + scope.home + " is not private";
    return std::nullopt;
  }
  const std::string cache = IncludeTrailingPathDelimiter(scope.home) + ".cache";
  const std::string dir = cache + "/quillnest";
  for (const std::string* path : {&cache, &dir}) {
    if (create && mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot create " + *path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (lstat(path->c_str(), &st) != 0) {
      why = *path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!Private(st, scope.uid, false) || (path == &dir && (st.st_mode & 077) != 0)) {
      why = *path + " is not a private directory of this user";
      return std::nullopt;
    }
  }
  return dir;
}

std::string LockFileName(const std::string& name, const LockFileMutex::Scope& scope) {
  return scope.display + "." + name + ".lock";
}

int OpenLockFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when the lock was taken; errno is EWOULDBLOCK when another holder has it.
bool TryLock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The lock file in the runtime folder, when that folder is this user's alone.
std::optional<std::string> RuntimeLockFile(const std::string& name,
                                           const LockFileMutex::Scope& scope, std::string& why) {
  struct stat st {};
  if (scope.runtime.empty() || scope.runtime[0] != '/') {
    why = "no runtime folder";
    return std::nullopt;
  }
  if (stat(scope.runtime.c_str(), &st) != 0 || !Private(st, scope.uid, false) ||
      (st.st_mode & 077) != 0) {
    why = "the runtime folder " + scope.runtime + " is not private";
    return std::nullopt;
  }
  return IncludeTrailingPathDelimiter(scope.runtime) + "quillnest." + LockFileName(name, scope);
}

// Whether another process holds the lock file at path (a missing file has no holder).
bool LockFileHeld(const std::string& path) {
  int fd = OpenLockFile(path, O_RDONLY);
  if (fd < 0) return false;
  const bool held = !TryLock(fd) && errno == EWOULDBLOCK;
  CloseFd(fd);  // also drops the lock if this probe took it
  return held;
}

enum class Locked { Held, Other, Failed };

Locked LockOpened(const std::string& path, int& fd, std::string& why);

// Creates and locks the file at path, waiting for a probe to let go of it for a moment.
Locked TakeLockFile(const std::string& path, int& fd, std::string& why) {
  fd = OpenLockFile(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
    return Locked::Failed;
  }
  return LockOpened(path, fd, why);
}

// Locks the open lock file `fd` (closed unless held), waiting for a probe to let go of it.
Locked LockOpened(const std::string& path, int& fd, std::string& why) {
  // A probe holds the lock for a moment only; an instance holds it for good.
  const auto deadline = std::chrono::steady_clock::now() + kSettle;
  while (!TryLock(fd)) {
    if (errno != EWOULDBLOCK) {
      why = "cannot lock " + path + ": " + std::strerror(errno);
      CloseFd(fd);
      return Locked::Failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      CloseFd(fd);
      return Locked::Other;
    }
    std::this_thread::sleep_for(kRetry);
  }
  return Locked::Held;
}

// --- The per-user folder in the temporary folder ------------------------------------------

// For a user with neither a private runtime folder nor a private home: folders
// "quillnest-<uid>" (or, where another user took that name first, "quillnest-<uid>-<n>") in
// the sticky temporary folder, each created 0700 and used only when it is a folder of this
// user's that nobody else may change. Others cannot remove or rename such a folder there, nor
// create one that passes for it; every one found is locked, so a name another user takes or
// frees later changes nothing.
struct TemporaryFolder {
  std::string name;
  posix::UniqueFd fd;
};

std::string TemporaryBaseName(const LockFileMutex::Scope& scope) {
  return "quillnest-" + IntToStr(static_cast<int>(scope.uid));
}

// `name` in `parent`, open, when it is a folder of this user's that only this user may change.
posix::UniqueFd OpenPrivateFolder(int parent, const std::string& name, unsigned uid) {
  posix::UniqueFd fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.IsOpen() || fstat(fd.Get(), &st) != 0 || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return posix::UniqueFd();
  }
  return fd;
}

// This user's folders in the temporary folder, in name order; with `create`, one is made when
// there is none. False when the temporary folder cannot be used.
bool FindTemporaryFolders(const LockFileMutex::Scope& scope, bool create,
                          std::vector<TemporaryFolder>& found, std::string& why) {
  found.clear();
  if (scope.temp.empty() || scope.temp[0] != '/') {
    why = "no temporary folder";
    return false;
  }
  posix::UniqueFd parent(open(scope.temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  // Where others may write, only the sticky bit keeps them from moving our folder away.
  if (!parent.IsOpen() || fstat(parent.Get(), &st) != 0 ||
      ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)) {
    why = "the temporary folder " + scope.temp + " is not sticky";
    return false;
  }
  const std::string base = TemporaryBaseName(scope);
  if (DIR* dir = fdopendir(dup(parent.Get()))) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != base && !name.starts_with(base + "-")) continue;
      if (posix::UniqueFd fd = OpenPrivateFolder(parent.Get(), name, scope.uid); fd.IsOpen()) {
        found.push_back({name, std::move(fd)});
      }
    }
    closedir(dir);
  }
  constexpr int kNames = 100;
  for (int n = 0; create && found.empty() && n < kNames; ++n) {
    const std::string name = n == 0 ? base : base + "-" + IntToStr(n);
    if (mkdirat(parent.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot create " + scope.temp + "/" + name + ": " + std::strerror(errno);
      return false;
    }
    if (posix::UniqueFd fd = OpenPrivateFolder(parent.Get(), name, scope.uid); fd.IsOpen()) {
      found.push_back({name, std::move(fd)});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const TemporaryFolder& a, const TemporaryFolder& b) { return a.name < b.name; });
  if (found.empty() && create) why = "every name in " + scope.temp + " is another user's";
  return true;
}

// A short stand-in for a long name: 64 bits of FNV-1a, in hexadecimal.
std::string Digest(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return out;
}

}  // namespace

std::string DisplayKey(const std::string& display) {
  std::string key = display;
  // The server's own socket path names its local display.
  constexpr std::string_view kSocketFolder = "/tmp/.X11-unix/X";
  if (key.starts_with(kSocketFolder) && key.size() > kSocketFolder.size() &&
      key.find_first_not_of("0123456789", kSocketFolder.size()) == std::string::npos) {
    return ":" + key.substr(kSocketFolder.size());
  }
  // "protocol/host:number": the protocol is only the way there.
  const std::size_t slash = key.find('/');
  if (slash != std::string::npos && slash > 0 && slash < key.rfind(':')) key.erase(0, slash + 1);
  const std::size_t colon = key.rfind(':');
  if (colon != std::string::npos) {
    std::string host = key.substr(0, colon);
    std::string number = key.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (host == "unix" || host == "localhost") host.clear();
    key = host + ":" + number;
  }
  for (char& c : key) {
    if (c == '/' || c == '\0') c = '_';
  }
  return key;
}

std::string SessionDisplayKey(const char* waylandDisplay, const char* xDisplay,
                              const char* runtimeDir) {
  if (!waylandDisplay || !*waylandDisplay) return DisplayKey(xDisplay ? xDisplay : "");
  // Two compositors of one name in two runtime folders are two sessions.
  std::string path = waylandDisplay;
  if (path[0] != '/' && runtimeDir && *runtimeDir) {
    path = IncludeTrailingPathDelimiter(runtimeDir) + path;
  }
  // Room for the rest of a socket's name (108 bytes in all) and of a lock file's.
  constexpr std::size_t kLongest = 48;
  if (path.size() > kLongest) return "wayland:" + Digest(path);
  std::string key = "wayland:" + path;
  for (char& c : key) {
    if (c == '/') c = '_';
  }
  return key;
}

LockFileMutex::Scope LockFileMutex::Scope::OfThisProcess() {
  Scope scope;
  scope.uid = geteuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  scope.runtime =
      runtime && *runtime ? runtime : "/run/user/" + IntToStr(static_cast<int>(scope.uid));
  scope.display =
      SessionDisplayKey(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"), runtime);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(scope.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    scope.home = found->pw_dir;
  }
  return scope;
}

bool LockFileMutex::Probe(const std::string& name, const Scope& scope) {
  if (!ValidName(name)) return false;
  socklen_t length = 0;
  if (std::optional<sockaddr_un> address = SocketAddress(name, scope, length)) {
    if (WhoListens(*address, length, scope.uid) == Listener::Ours) return true;
  }
  std::string why;
  if (std::optional<std::string> path = RuntimeLockFile(name, scope, why)) {
    if (LockFileHeld(*path)) return true;
  }
  if (std::optional<std::string> dir = LockDirectory(scope, false, why)) {
    if (LockFileHeld(*dir + "/" + LockFileName(name, scope))) return true;
  }
  std::vector<TemporaryFolder> folders;
  FindTemporaryFolders(scope, false, folders, why);
  for (const TemporaryFolder& folder : folders) {
    const int fd = openat(folder.fd.Get(), LockFileName(name, scope).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    const posix::UniqueFd file(fd);
    if (!TryLock(file.Get()) && errno == EWOULDBLOCK) return true;
  }
  return false;
}

LockFileMutex LockFileMutex::Create(const std::string& name, bool& alreadyExisted, std::string* why,
                                    const Scope& scope) {
  alreadyExisted = false;
  if (!ValidName(name)) {
    if (why) *why = "the name cannot be used";
    return {};
  }
  LockFileMutex held;
  std::string socketWhy;
  if (TakeSocket(name, scope, held.socket_, socketWhy) == Taken::Ours) {
    alreadyExisted = true;
    return {};
  }
  std::string runtimeWhy;
  if (std::optional<std::string> path = RuntimeLockFile(name, scope, runtimeWhy)) {
    if (TakeLockFile(*path, held.runtimeFile_, runtimeWhy) == Locked::Other) {
      alreadyExisted = true;
      return {};
    }
  }
  std::string fileWhy;
  if (std::optional<std::string> dir = LockDirectory(scope, true, fileWhy)) {
    if (TakeLockFile(*dir + "/" + LockFileName(name, scope), held.file_, fileWhy) ==
        Locked::Other) {
      alreadyExisted = true;
      return {};
    }
  }
  // The last resort, only for a user without either folder: a temporary folder per user left
  // on every machine by every start would help nobody.
  std::string tempWhy;
  std::vector<TemporaryFolder> folders;
  if (held.runtimeFile_ < 0 && held.file_ < 0 &&
      FindTemporaryFolders(scope, true, folders, tempWhy)) {
    for (const TemporaryFolder& folder : folders) {
      const std::string path = scope.temp + "/" + folder.name + "/" + LockFileName(name, scope);
      int fd = openat(folder.fd.Get(), LockFileName(name, scope).c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        tempWhy = "cannot open " + path + ": " + std::strerror(errno);
        continue;
      }
      const Locked locked = LockOpened(path, fd, tempWhy);
      if (locked == Locked::Other) {
        alreadyExisted = true;
        return {};
      }
      if (locked == Locked::Held) held.temporaryFiles_.push_back(fd);
    }
  }
  if (!held.Held() && why) {
    *why = socketWhy + "; " + runtimeWhy + "; " + fileWhy + "; " + tempWhy;
  }
  return held;
}

LockFileMutex::~LockFileMutex() {
  Close();
}

LockFileMutex::LockFileMutex(LockFileMutex&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      runtimeFile_(std::exchange(other.runtimeFile_, -1)),
      file_(std::exchange(other.file_, -1)),
      temporaryFiles_(std::exchange(other.temporaryFiles_, {})) {}

LockFileMutex& LockFileMutex::operator=(LockFileMutex&& other) noexcept {
  if (this != &other) {
    Close();
    socket_ = std::exchange(other.socket_, -1);
    runtimeFile_ = std::exchange(other.runtimeFile_, -1);
    file_ = std::exchange(other.file_, -1);
    temporaryFiles_ = std::exchange(other.temporaryFiles_, {});
  }
  return *this;
}

void LockFileMutex::Close() {
  CloseFd(socket_);
  CloseFd(runtimeFile_);
  CloseFd(file_);
  for (int& fd : temporaryFiles_) CloseFd(fd);
  temporaryFiles_.clear();
}

}  // namespace platform::linux_services
