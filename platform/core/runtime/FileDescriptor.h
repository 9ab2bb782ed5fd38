#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An open operating-system file, closed exactly once. Every failure raises EInOutError naming
// the path and carrying errno; interrupted calls are retried.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  ~FileDescriptor() { CloseQuietly(); }
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Opens with open(2) flags (O_CLOEXEC is always added); a created file gets 0666 less the
  // umask. A directory is refused with EISDIR also when opened for reading.
  static FileDescriptor Open(const std::string& path, int flags);

  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Handle() const noexcept { return fd_; }
  const std::string& Path() const noexcept { return path_; }

  // Up to `count` bytes at the current position; 0 at the end of the file.
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Up to `count` bytes at `offset`, the position unchanged; 0 at the end of the file.
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset);
  void WriteAll(const void* buffer, std::size_t count);
  // lseek(2): returns the new position.
  std::int64_t Seek(std::int64_t offset, int whence);
  std::int64_t SizeOnDisk();
  bool IsRegularFile();
  void Truncate(std::int64_t length);

  // Closes and raises when the system reports a failure; the descriptor is gone either way.
  void Close();
  void CloseQuietly() noexcept;

 private:
  [[noreturn]] void Fail(int error, const char* what) const;

  int fd_ = -1;
  std::string path_;
};

}  // namespace platform
