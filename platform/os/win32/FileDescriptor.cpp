// Windows: the C run-time's descriptors, always binary (the program writes its own CR LF) and
// never inherited by programs it starts. Paths are UTF-8 and reach the system as UTF-16.
// Windows has no named pipes or devices in the file system, so there is no slow file to wait
// for, and no symbolic links the program follows itself.
#include "platform/core/runtime/FileDescriptor.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/core/runtime/Exceptions.h"
#include "platform/os/win32/Win32Text.h"

namespace platform {

namespace {
constexpr const char* kOpenFailed = "ファイルを開けません";
constexpr const char* kReadFailed = "ファイルを読み込めません";
constexpr const char* kWriteFailed = "ファイルに書き込めません";
constexpr const char* kSeekFailed = "ファイル位置を移動できません";
constexpr const char* kStatFailed = "ファイルの情報を取得できません";
constexpr const char* kCloseFailed = "ファイルを閉じられません";
constexpr const char* kTruncateFailed = "ファイルの長さを変えられません";
constexpr const char* kSyncFailed = "ファイルを書き出せません";
constexpr const char* kReplaceFailed = "ファイルを置き換えられません";

// One call moves at most this much; the run-time takes an unsigned int count.
constexpr std::size_t kLargestCall = 1u << 30;
}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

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
  file.path_ = path;
  // Others may read and write the file meanwhile, as on POSIX.
  const std::wstring name = win32::Widen(path);
  const errno_t error = ::_wsopen_s(&file.fd_, name.c_str(), flags | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (error != 0) {
    file.fd_ = -1;
    // Windows refuses to open a directory with "access denied"; say what it is.
    struct _stat64 info {};
    if (::_wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0) {
      file.Fail(EISDIR, kOpenFailed);
    }
    file.Fail(error, kOpenFailed);
  }
  return file;
}

FileDescriptor FileDescriptor::Adopt(int fd, std::string path) {
  FileDescriptor file;
  file.fd_ = fd;
  file.path_ = std::move(path);
  return file;
}

void FileDescriptor::AbandonWaits() noexcept {}

void FileDescriptor::WaitUntilReady(short /*events*/, const char* /*what*/) {}

std::size_t FileDescriptor::ReadSome(void* buffer, std::size_t count) {
  const int got = ::_read(fd_, buffer, static_cast<unsigned>(std::min(count, kLargestCall)));
  if (got < 0) Fail(errno, kReadFailed);
  return static_cast<std::size_t>(got);
}

std::size_t FileDescriptor::ReadAt(void* buffer, std::size_t count, std::int64_t offset) {
  const std::int64_t position = Seek(0, SEEK_CUR);
  Seek(offset, SEEK_SET);
  const int got = ::_read(fd_, buffer, static_cast<unsigned>(std::min(count, kLargestCall)));
  const int error = errno;
  Seek(position, SEEK_SET);
  if (got < 0) Fail(error, kReadFailed);
  return static_cast<std::size_t>(got);
}

void FileDescriptor::WriteAll(const void* buffer, std::size_t count) {
  const char* next = static_cast<const char*>(buffer);
  while (count > 0) {
    const int put = ::_write(fd_, next, static_cast<unsigned>(std::min(count, kLargestCall)));
    if (put < 0) Fail(errno, kWriteFailed);
    // A write that makes no progress would loop for ever; treat it as a full device.
    if (put == 0) Fail(ENOSPC, kWriteFailed);
    next += put;
    count -= static_cast<std::size_t>(put);
  }
}

void FileDescriptor::WriteAllAt(const void* buffer, std::size_t count, std::int64_t offset) {
  const std::int64_t position = Seek(0, SEEK_CUR);
  Seek(offset, SEEK_SET);
  WriteAll(buffer, count);
  Seek(position, SEEK_SET);
}

void FileDescriptor::Sync() {
  if (::_commit(fd_) != 0) Fail(errno, kSyncFailed);
}

std::int64_t FileDescriptor::Seek(std::int64_t offset, int whence) {
  const std::int64_t position = ::_lseeki64(fd_, offset, whence);
  if (position < 0) Fail(errno, kSeekFailed);
  return position;
}

std::int64_t FileDescriptor::SizeOnDisk() {
  struct _stat64 info {};
  if (::_fstat64(fd_, &info) != 0) Fail(errno, kStatFailed);
  return info.st_size;
}

bool FileDescriptor::IsRegularFile() {
  struct _stat64 info {};
  if (::_fstat64(fd_, &info) != 0) Fail(errno, kStatFailed);
  return (info.st_mode & _S_IFREG) != 0;
}

void FileDescriptor::Truncate(std::int64_t length) {
  const errno_t error = ::_chsize_s(fd_, length);
  if (error != 0) Fail(error, kTruncateFailed);
}

// Who else may write the file is the business of the share mode it is opened with.
void FileDescriptor::HoldForWriting(int /*waitMs*/) {}

bool FileDescriptor::NamedBy(const std::string& /*path*/) {
  return true;
}

void FileDescriptor::Reserve(std::int64_t /*length*/) {}

void FileDescriptor::Close() {
  if (fd_ < 0) return;
  if (::_close(std::exchange(fd_, -1)) != 0) Fail(errno, kCloseFailed);
}

void FileDescriptor::CloseQuietly() noexcept {
  if (fd_ >= 0) ::_close(std::exchange(fd_, -1));
}

void FileDescriptor::Fail(int error, const char* what) const {
  throw EInOutError(error, path_, what);
}

int FinalPathOf(const std::string& path, std::string& finalPath) {
  finalPath = path;
  return 0;
}

// The read-only attribute is the only write permission a file carries itself; folders and
// access lists are left to the system's own check when the file is opened.
int StatusOf(const std::string& path, PathStatus& status) {
  status = PathStatus{};
  struct _stat64 info {};
  if (::_wstat64(win32::Widen(path).c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  status.exists = true;
  status.regular = (info.st_mode & _S_IFREG) != 0;
  status.anyWriteBit = (info.st_mode & _S_IWRITE) != 0;
  status.mode = info.st_mode;
  return 0;
}

// The new content goes to "<name>.<pid>-<n>.tmp" beside the target and replaces it in one
// step (MoveFileEx, written through), so a failure leaves the old file as it was.
ReplacementFile::ReplacementFile(const std::string& target, const PathStatus* /*old*/)
    : target_(target) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath_ = target + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++counter) + ".tmp";
    try {
      file_ = FileDescriptor::Open(tempPath_, O_RDWR | O_CREAT | O_EXCL);
      return;
    } catch (const EInOutError& error) {
      if (error.ErrorCode() != EEXIST) throw;
    }
  }
  throw EInOutError(EEXIST, target, kOpenFailed);
}

ReplacementFile::~ReplacementFile() {
  file_.CloseQuietly();
  if (!committed_ && !tempPath_.empty()) ::_wunlink(win32::Widen(tempPath_).c_str());
}

void ReplacementFile::Commit() {
  file_.Sync();
  file_.Close();
  if (!::MoveFileExW(win32::Widen(tempPath_).c_str(), win32::Widen(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    throw EInOutError(error == ERROR_ACCESS_DENIED ? EACCES : EIO, target_, kReplaceFailed);
  }
  committed_ = true;
}

bool MayRead(const std::string& path) {
  return ::_waccess(win32::Widen(path).c_str(), 4) == 0;
}

bool MayWrite(const std::string& path) {
  return ::_waccess(win32::Widen(path).c_str(), 2) == 0;
}

// Temporaries are named by process; a killed writer's stay until removed by hand.
void RemoveStaleTemporaries(const std::string& /*target*/) {}

}  // namespace platform
