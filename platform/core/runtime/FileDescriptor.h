#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An open operating-system file, closed exactly once. Every failure raises EInOutError naming
// the path and carrying errno; interrupted calls are retried.
//
// Anything but a regular file (a named pipe, a device, a socket) stays non-blocking: its reads
// and writes wait for the other side at most kSlowWaitLimit in all over the descriptor's life,
// then fail with ETIMEDOUT, so a reader that stops reading cannot stop the program.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  ~FileDescriptor() { CloseQuietly(); }
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Opens with open(2) flags (O_CLOEXEC is always added); a created file gets 0666 less the
  // umask. A directory is refused with EISDIR also when opened for reading. A named pipe
  // without a reader fails with ENXIO instead of waiting for one. Where the system keeps the
  // other writers out when the file is opened (Windows' share modes), an open for writing of a
  // file another writer holds fails at once with EBUSY.
  //
  // Where other users may write the folder (POSIX: group or others have its write bit), what
  // they put there is not used: a link that belongs neither to this user nor to the folder's
  // owner is not followed (kForeignLink), and such a file or pipe is not opened
  // (kForeignFile). Elsewhere links are followed as usual.
  static FileDescriptor Open(const std::string& path, int flags);
  // Takes over an open descriptor; `path` names it in errors.
  static FileDescriptor Adopt(int fd, std::string path);

  // Makes every current and later wait for a slow file fail at once with EINTR, for the rest
  // of the process: the program is ending. Safe to call from a signal handler.
  static void AbandonWaits() noexcept;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Handle() const noexcept { return fd_; }
  const std::string& Path() const noexcept { return path_; }

  // Up to `count` bytes at the current position; 0 at the end of the file.
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Up to `count` bytes at `offset`, the position unchanged; 0 at the end of the file.
  std::size_t ReadAt(void* buffer, std::size_t count, std::int64_t offset);
  void WriteAll(const void* buffer, std::size_t count);
  // Writes all of `count` bytes at `offset`, the position unchanged.
  void WriteAllAt(const void* buffer, std::size_t count, std::int64_t offset);
  // lseek(2): returns the new position.
  std::int64_t Seek(std::int64_t offset, int whence);
  std::int64_t SizeOnDisk();
  bool IsRegularFile();
  void Truncate(std::int64_t length);
  void Sync();

  // Keeps the other writers of this program out of the file until it is closed (readers are
  // never kept out): waits at most `waitMs` while another holds it, then raises EBUSY. Only a
  // regular file is held; on other kinds this does nothing.
  void HoldForWriting(int waitMs);
  // Whether a file that is about to be replaced may stay open (and held) meanwhile. Where an
  // open file keeps others out by its share mode, it would keep out its own replacement too.
  static bool HeldAcrossReplacement() noexcept;
  // Whether `path` still names this open file, not one that took its place meanwhile.
  bool NamedBy(const std::string& path);
  // Makes room on the disk for `length` bytes from the start of the file, so that writing them
  // cannot run out of space; the contents and the size stay as they are. Raises ENOSPC when the
  // room cannot be had. Where the system cannot tell, does nothing.
  void Reserve(std::int64_t length);

  // Closes and raises when the system reports a failure; the descriptor is gone either way.
  void Close();
  void CloseQuietly() noexcept;

 private:
  static constexpr int kSlowWaitLimitMs = 5000;

  [[noreturn]] void Fail(int error, const char* what) const;
  // Waits until the slow file can take (`events` POLLOUT) or give (POLLIN) bytes, spending the
  // descriptor's wait budget; raises with `what` when it is spent or the waits are abandoned.
  void WaitUntilReady(short events, const char* what);

  int fd_ = -1;
  std::string path_;
  int waitLeftMs_ = kSlowWaitLimitMs;
};

// What a path names, as far as writing it is concerned.
struct PathStatus {
  bool exists = false;
  bool regular = false;      // a regular file (not a folder, a pipe, a device)
  bool anyWriteBit = false;  // not marked read-only: nobody, root included, is to write it
  // Kept by a replacement where the system has them: permission bits, owner and group.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// Fills `status` for the path (following links) and returns 0; a path that names nothing is
// not an error (exists stays false). Otherwise the errno value, or a refusal of Open's.
int StatusOf(const std::string& path, PathStatus& status);

// The path that `path` finally names: each symbolic link in the last component replaced by
// what it points to (a relative link taken from the link's folder), also when the final target
// does not exist. Gives `path` itself when it is no link; ELOOP after 40 links, kForeignLink
// for a link that Open would not follow.
int FinalPathOf(const std::string& path, std::string& finalPath);

// New content for a regular file, written beside it and put in its place only when complete and
// synced, so that a failure at any point leaves the old file as it was. The replacement keeps
// the old file's permission bits and, where the system allows, its owner and group.
//
// The bytes go to an unnamed file in the target's folder where the file system offers one, so
// that no trace survives a killed process; elsewhere to ".<name>.<pid>-<n>.tmp" beside the
// target. Such names of processes that no longer run are removed by RemoveStaleTemporaries.
class ReplacementFile {
 public:
  // `target` is the final path (no link); `old` the target's status, or null for a new file.
  // Raises EInOutError (the folder cannot take a new file, for example).
  ReplacementFile(const std::string& target, const PathStatus* old);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  FileDescriptor& File() noexcept { return file_; }
  // Syncs the new content and puts it in the target's place; raises EInOutError, leaving the
  // target as it was. A new file (no old one was given) never replaces a file that another
  // process created meanwhile: that raises EEXIST.
  void Commit();

 private:
  std::string target_;
  std::string tempPath_;   // the named temporary, while there is one
  FileDescriptor folder_;  // the target's folder, where the system works in one held open
  FileDescriptor file_;
  bool committed_ = false;
  bool replacesOld_ = false;
};

// Whether this process may read (or write) the file at path by the system's own check;
// errno tells why not.
bool MayRead(const std::string& path);
bool MayWrite(const std::string& path);

// Removes the named temporaries that ReplacementFile left beside `target` in processes that no
// longer run. Other files, and temporaries of running processes, stay.
void RemoveStaleTemporaries(const std::string& target);

}  // namespace platform
