#include "platform/core/runtime/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/TemporaryName.h"
#include "platform/os/posix/SharedFolders.h"

namespace platform {

namespace {
constexpr const char* kOpenFailed = "ファイルを開けません";
constexpr const char* kReadFailed = "ファイルを読み込めません";
constexpr const char* kWriteFailed = "ファイルに書き込めません";
constexpr const char* kSeekFailed = "ファイル位置を移動できません";
constexpr const char* kStatFailed = "ファイルの情報を取得できません";
constexpr const char* kCloseFailed = "ファイルを閉じられません";
constexpr const char* kTruncateFailed = "ファイルの長さを変えられません";
constexpr const char* kCreateFailed = "ファイルを作成できません";
constexpr const char* kReplaceFailed = "ファイルを置き換えられません";
constexpr const char* kBusy = "ファイルは別のプログラムが書き込み中です";

// How often a wait looks whether it has been abandoned: a signal may reach another thread.
constexpr int kWaitSliceMs = 100;

// Shared by all descriptors of the process. Nothing sets it back to false, so once waits are
// abandoned, later ones fail at once too.
std::atomic<bool> waitsAbandoned{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

// The source is left with -1, which Close and CloseQuietly take as nothing to close, so the
// descriptor has one owner. The remaining wait budget travels along and does not start afresh.
FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      waitLeftMs_(other.waitLeftMs_) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    CloseQuietly();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    waitLeftMs_ = other.waitLeftMs_;
  }
  return *this;
}

FileDescriptor FileDescriptor::Open(const std::string& path, int flags) {
  FileDescriptor file;
  file.path_ = path;
  // Opened non-blocking so that a named pipe without a reader fails (ENXIO) instead of
  // stopping the program. Only a regular file goes back to blocking: the rest keep their waits
  // bounded (WaitUntilReady).
  int error = 0;
  file.fd_ = posix::OpenByRule(path, flags, error);
  if (file.fd_ < 0) file.Fail(error, kOpenFailed);
  struct stat info {};
  if (::fstat(file.fd_, &info) != 0) file.Fail(errno, kOpenFailed);
  if (S_ISDIR(info.st_mode)) file.Fail(EISDIR, kOpenFailed);
  if (S_ISREG(info.st_mode)) {
    const int status = ::fcntl(file.fd_, F_GETFL);
    if (status < 0 || ::fcntl(file.fd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
      file.Fail(errno, kOpenFailed);
    }
  }
  return file;
}

// Takes over an open descriptor as it is: its blocking mode stays unchanged, and the path serves
// only for error messages here, so it may differ from the file's real name.
FileDescriptor FileDescriptor::Adopt(int fd, std::string path) {
  FileDescriptor file;
  file.fd_ = fd;
  file.path_ = std::move(path);
  return file;
}

void FileDescriptor::AbandonWaits() noexcept {
  waitsAbandoned.store(true);
}

// The budget covers all waits of this descriptor together, since each round is subtracted from the
// member. With 250 ms left and no readiness, the polls last about 100, 100 and 50 ms, then
// ETIMEDOUT is thrown. An interrupted poll goes round again and so sees the abandon flag.
void FileDescriptor::WaitUntilReady(short events, const char* what) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    if (waitsAbandoned.load()) Fail(EINTR, what);
    if (waitLeftMs_ <= 0) Fail(ETIMEDOUT, what);
    pollfd entry{fd_, events, 0};
    const Clock::time_point start = Clock::now();
    const int ready = ::poll(&entry, 1, std::min(waitLeftMs_, kWaitSliceMs));
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // At least 1 ms per round, so that a clock that does not move still ends the wait.
    waitLeftMs_ -= static_cast<int>(std::max<decltype(spent)>(spent, 1));
    if (ready < 0 && errno != EINTR) Fail(errno, what);
    // Ready, or the other side closed: the next call tells which.
    if (ready > 0) return;
  }
}

// May return fewer bytes than asked for; 0 for a non-zero count means the end of the file or a
// closed pipe.
std::size_t FileDescriptor::ReadSome(void* buffer, std::size_t count) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitUntilReady(POLLIN, kReadFailed);
    } else if (errno != EINTR) {
      Fail(errno, kReadFailed);
    }
  }
}

// Leaves the file position alone, so it can be mixed with ReadSome. It needs a seekable file: on a
// pipe pread fails with ESPIPE, which is thrown.
std::size_t FileDescriptor::ReadAt(void* buffer, std::size_t count, std::int64_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail(errno, kReadFailed);
  }
}

// Continues after partial writes: if 4096 of 10000 bytes go out, the next call starts at byte 4096
// with 5904 left. When it throws, part of the data may already be written.
void FileDescriptor::WriteAll(const void* buffer, std::size_t count) {
  const char* next = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t put = ::write(fd_, next, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitUntilReady(POLLOUT, kWriteFailed);
        continue;
      }
      Fail(errno, kWriteFailed);
    }
    // A write that makes no progress would loop for ever; treat it as a full device.
    if (put == 0) Fail(ENOSPC, kWriteFailed);
    next += put;
    count -= static_cast<std::size_t>(put);
  }
}

void FileDescriptor::WriteAllAt(const void* buffer, std::size_t count, std::int64_t offset) {
  const char* next = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t put = ::pwrite(fd_, next, count, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(errno, kWriteFailed);
    }
    if (put == 0) Fail(ENOSPC, kWriteFailed);
    next += put;
    offset += put;
    count -= static_cast<std::size_t>(put);
  }
}
std::int64_t FileDescriptor::Seek(std::int64_t offset, int whence) {
  off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) Fail(errno, kSeekFailed);
  return position;
}

std::int64_t FileDescriptor::SizeOnDisk() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) Fail(errno, kStatFailed);
  return info.st_size;
}

bool FileDescriptor::IsRegularFile() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) Fail(errno, kStatFailed);
  return S_ISREG(info.st_mode);
}

void FileDescriptor::Truncate(std::int64_t length) {
  int result;
  do {
    result = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail(errno, kTruncateFailed);
}

void FileDescriptor::Sync() {
  if (::fsync(fd_) != 0) Fail(errno, kWriteFailed);
}

// Tries for an exclusive flock about every 10 ms. The deadline is looked at only after a failed
// try, so a wait of 0 still makes one attempt. The lock is advisory: it holds off only programs
// that ask for it too.
void FileDescriptor::HoldForWriting(int waitMs) {
  if (!IsRegularFile()) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) Fail(errno, kOpenFailed);
    if (Clock::now() >= deadline) Fail(EBUSY, kBusy);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A flock lock belongs to the open file and not to its name, so renaming another file over the
// path does not release it.
bool FileDescriptor::HeldAcrossReplacement() noexcept {
  return true;
}

// Compares device and inode, so it notices when the path has come to mean another file. Links are
// followed, and a path that cannot be examined counts as not naming this file.
bool FileDescriptor::NamedBy(const std::string& path) {
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0) Fail(errno, kStatFailed);
  return ::stat(path.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
         named.st_ino == mine.st_ino;
}

void FileDescriptor::Reserve(std::int64_t length) {
  if (length <= 0) return;
  int result;
  do {
    // KEEP_SIZE sets the blocks aside without changing the length that readers see.
    result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  if (errno != EOPNOTSUPP && errno != ENOSYS) Fail(errno, kWriteFailed);
  // The file system reserves nothing: judge by the room it says it has.
  struct stat info {};
  struct statvfs room {};
  if (::fstat(fd_, &info) != 0 || ::fstatvfs(fd_, &room) != 0) return;
  // st_blocks counts units of 512 bytes, whatever the file system's block size. For a length of
  // 1000000 and 8 blocks in use, 995904 bytes are still needed; 100 free blocks of 4096 bytes give
  // 409600, so this ends in ENOSPC.
  const std::int64_t needed = length - static_cast<std::int64_t>(info.st_blocks) * 512;
  const auto available =
      static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize);
  if (needed > available) Fail(ENOSPC, kWriteFailed);
}

void FileDescriptor::Close() {
  if (fd_ < 0) return;
  // Cleared before the call, so that a later Close or CloseQuietly does nothing even when this one
  // throws.
  int fd = std::exchange(fd_, -1);
  // The descriptor is released even when close reports an error; retrying could close a
  // descriptor that another part of the program has been given meanwhile.
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, kCloseFailed);
}

void FileDescriptor::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Does not return; callers rely on that and go on without checking again.
void FileDescriptor::Fail(int error, const char* what) const {
  throw EInOutError(error, path_, what);
}

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder path or joined with a name.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryPrefix(const std::string& target) {
  return "." + NameOf(target) + ".";
}

// ".<name>.<pid>-<n>.tmp" in the target's folder; tries further numbers while the name is
// taken. `create` makes the entry of that name in the folder and gives 0, or the errno of its
// failure.
template <typename Create>
int NewTemporaryName(const std::string& target, std::string& tempName, Create create) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = TemporaryPrefix(target) + std::to_string(::getpid()) + "-" +
               std::to_string(++counter) + ".tmp";
    int error = create(tempName);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

int FinalPathOf(const std::string& path, std::string& finalPath) {
  finalPath = path;
  posix::ResolvedName resolved;
  if (int error = posix::ResolveLinks(path, resolved)) return error;
  finalPath = resolved.path;
  return 0;
}

int StatusOf(const std::string& path, PathStatus& status) {
  status = PathStatus{};
  posix::ResolvedName resolved;
  if (int error = posix::ResolveLinks(path, resolved)) return error == ENOENT ? 0 : error;
  struct stat info {};
  if (::fstatat(resolved.folder.Get(), resolved.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  if (!S_ISDIR(info.st_mode) && !posix::MayUse(resolved.folderInfo, info)) return kForeignFile;
  status.exists = true;
  status.regular = S_ISREG(info.st_mode);
  status.anyWriteBit = (info.st_mode & 0222) != 0;
  status.mode = info.st_mode & 07777;
  status.owner = info.st_uid;
  status.group = info.st_gid;
  return 0;
}

ReplacementFile::ReplacementFile(const std::string& target, const PathStatus* old)
    : target_(target), replacesOld_(old != nullptr) {
  // Everything happens in the folder opened here, whatever its path names later. Read access
  // lets the folder be synced; a folder that may only be searched and written still works.
  // The folder's path is walked by the shared-folder rule, as every open is.
  posix::UniqueFd walked;
  struct stat folderInfo {};
  if (int error = posix::OpenFolderByRule(FolderOf(target), walked, folderInfo)) {
    throw EInOutError(error, target, kCreateFailed);
  }
  int folder = ::openat(walked.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) folder = walked.Release();
  folder_ = FileDescriptor::Adopt(folder, FolderOf(target));
  // O_TMPFILE opens an unnamed file in the folder; it gets a name only at Commit.
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file_ = FileDescriptor::Adopt(fd, target);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    int error = NewTemporaryName(target, tempPath_, [&fd, folder](const std::string& name) {
      fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      return fd >= 0 ? 0 : errno;
    });
    if (error != 0) {
      tempPath_.clear();
      throw EInOutError(error, target, kCreateFailed);
    }
    file_ = FileDescriptor::Adopt(fd, target);
  } else {
    throw EInOutError(errno, target, kCreateFailed);
  }
  if (old) {
    if (old->owner != ::geteuid() || old->group != ::getegid()) {
      // Keeps the owner when an administrator rewrites a user's file; others cannot, and
      // need not.
      [[maybe_unused]] int ignored = ::fchown(file_.Handle(), old->owner, old->group);
    }
    // After fchown, which may clear the set-ID bits.
    if (::fchmod(file_.Handle(), old->mode) != 0) {
      throw EInOutError(errno, target, kCreateFailed);
    }
  }
}

ReplacementFile::~ReplacementFile() {
  file_.CloseQuietly();
  if (!committed_ && !tempPath_.empty()) ::unlinkat(folder_.Handle(), tempPath_.c_str(), 0);
}

void ReplacementFile::Commit() {
  file_.Sync();
  const int folder = folder_.Handle();
  const std::string name = NameOf(target_);
  if (!replacesOld_) {
    // A link, unlike a rename, fails where a file of the name has appeared meanwhile.
    const std::string from = ProcPathOf(file_.Handle());
    const int fromFolder = tempPath_.empty() ? AT_FDCWD : folder;
    const std::string& fromName = tempPath_.empty() ? from : tempPath_;
    if (::linkat(fromFolder, fromName.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      throw EInOutError(errno, target_, kCreateFailed);
    }
    committed_ = true;
    file_.Close();
    if (!tempPath_.empty()) ::unlinkat(folder, tempPath_.c_str(), 0);
    ::fsync(folder);
    return;
  }
  if (tempPath_.empty()) {
    // A name just for the rename: an unnamed file cannot replace another one by itself.
    const std::string self = ProcPathOf(file_.Handle());
    int error = NewTemporaryName(target_, tempPath_, [&self, folder](const std::string& temp) {
      return ::linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
    });
    if (error != 0) {
      tempPath_.clear();
      throw EInOutError(error, target_, kReplaceFailed);
    }
  }
  file_.Close();
  // A rename never writes through what has the name: a link put there meanwhile is replaced,
  // not followed.
  if (::renameat(folder, tempPath_.c_str(), folder, name.c_str()) != 0) {
    throw EInOutError(errno, target_, kReplaceFailed);
  }
  committed_ = true;
  // Fails harmlessly on a folder opened only to be searched.
  ::fsync(folder);
}

bool MayRead(const std::string& path) {
  // AT_EACCESS checks with the effective user and group, as an actual open would, and not with the
  // real ones.
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool MayWrite(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = TemporaryPrefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<std::uint32_t> owner = TemporaryNameOwner(entry->d_name, prefix);
    if (!owner || *owner > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) continue;
    const auto pid = static_cast<pid_t>(*owner);
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    // Another user's file of such a name is not ours to remove, whatever it is called.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace platform
