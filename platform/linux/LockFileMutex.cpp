#include "platform/linux/LockFileMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/core/runtime/StrUtils.h"

namespace platform::linux_services {

namespace {

bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

// Without a runtime directory the lock files go to a directory of our own, which must be this
// user's alone: another user who could create or replace it could take or fake the lock.
std::optional<std::string> PrivateDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = IncludeTrailingPathDelimiter(IsAbsolute(tmp) ? tmp : "/tmp") + "quillnest-" +
                    IntToStr(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return dir;
}

// The lock file of a name, or nothing when the name could leave the directory.
std::optional<std::string> LockPath(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  // The XDG base directory rules ignore a relative runtime directory.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::optional<std::string> dir =
      IsAbsolute(runtime) ? std::optional<std::string>(runtime) : PrivateDirectory();
  if (!dir) return std::nullopt;
  return IncludeTrailingPathDelimiter(*dir) + name + ".lock";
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

}  // namespace

bool LockFileMutex::Probe(const std::string& name) {
  std::optional<std::string> path = LockPath(name);
  if (!path) return false;
  int fd = OpenLockFile(*path, O_RDONLY);
  if (fd < 0) return false;  // no lock file, so no holder; any other failure counts the same
  bool held = !TryLock(fd) && errno == EWOULDBLOCK;
  close(fd);  // also drops the lock if this probe took it
  return held;
}

LockFileMutex LockFileMutex::Create(const std::string& name, bool& alreadyExisted) {
  alreadyExisted = false;
  std::optional<std::string> path = LockPath(name);
  if (!path) return {};
  int fd = OpenLockFile(*path, O_RDWR | O_CREAT);
  if (fd < 0) return {};
  if (!TryLock(fd)) {
    alreadyExisted = errno == EWOULDBLOCK;
    close(fd);
    return {};
  }
  return LockFileMutex(fd);
}

LockFileMutex::~LockFileMutex() {
  Close();
}

LockFileMutex::LockFileMutex(LockFileMutex&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFileMutex& LockFileMutex::operator=(LockFileMutex&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LockFileMutex::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

}  // namespace platform::linux_services
