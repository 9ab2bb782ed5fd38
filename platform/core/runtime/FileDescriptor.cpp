/*
 * Owns one operating-system descriptor and turns failed calls on it into EInOutError with errno
 * and the path; only CloseQuietly drops the error. A read hands back what a single call gave,
 * while WriteAll goes on until the whole buffer is out. An fd_ of -1 means nothing is owned, and
 * moving or closing resets it, so no descriptor is closed twice.
 */
#include "platform/core/runtime/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/runtime/Exceptions.h"

namespace platform {

namespace {
constexpr const char* kOpenFailed = "ファイルを開けません";
constexpr const char* kReadFailed = "ファイルを読み込めません";
constexpr const char* kWriteFailed = "ファイルに書き込めません";
constexpr const char* kSeekFailed = "ファイル位置を移動できません";
constexpr const char* kStatFailed = "ファイルの情報を取得できません";
constexpr const char* kCloseFailed = "ファイルを閉じられません";
constexpr const char* kTruncateFailed = "ファイルの長さを変えられません";
}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// Without the self-check, assigning an object to itself would close its own descriptor.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileDescriptor FileDescriptor::Open(const std::string& path, int flags) {
  FileDescriptor file;
  // Set before the first call that can fail, so that the error names the path.
  file.path_ = path;
  // Opened non-blocking so that a named pipe without a reader fails (ENXIO) instead of
  // stopping the program; then blocking again for ordinary reads and writes.
  do {
    file.fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (file.fd_ < 0 && errno == EINTR);
  if (file.fd_ < 0) file.Fail(errno, kOpenFailed);
  const int status = ::fcntl(file.fd_, F_GETFL);
  // From here on a failure throws with the descriptor open; the destructor of `file` closes it.
  if (status < 0 || ::fcntl(file.fd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
    file.Fail(errno, kOpenFailed);
  }
  struct stat info {};
  if (::fstat(file.fd_, &info) != 0) file.Fail(errno, kOpenFailed);
  // open(2) accepts a directory for reading, so the kind has to be checked here.
  if (S_ISDIR(info.st_mode)) file.Fail(EISDIR, kOpenFailed);
  return file;
}

// May give fewer bytes than asked before the end of the file; only 0 for a nonzero `count` marks
// the end.
std::size_t FileDescriptor::ReadSome(void* buffer, std::size_t count) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail(errno, kReadFailed);
  }
}

std::size_t FileDescriptor::ReadAt(void* buffer, std::size_t count, std::int64_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail(errno, kReadFailed);
  }
}

void FileDescriptor::WriteAll(const void* buffer, std::size_t count) {
  const char* next = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t put = ::write(fd_, next, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(errno, kWriteFailed);
    }
    // A write that makes no progress would loop for ever; treat it as a full device.
    if (put == 0) Fail(ENOSPC, kWriteFailed);
    // A write may take only part: of 10 bytes with 4 taken, the next round offers the remaining 6.
    next += put;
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

void FileDescriptor::Close() {
  if (fd_ < 0) return;
  // Cleared before closing, so that when Fail throws, the object already counts as closed.
  int fd = std::exchange(fd_, -1);
  // The descriptor is released even when close reports an error; retrying could close a
  // descriptor that another part of the program has been given meanwhile.
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, kCloseFailed);
}

void FileDescriptor::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// `error` is a copy of errno taken at the call, so building the exception cannot change it.
void FileDescriptor::Fail(int error, const char* what) const {
  throw EInOutError(error, path_, what);
}

}  // namespace platform
