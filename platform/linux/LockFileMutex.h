#pragma once

#include <string>

namespace platform::linux_services {

// A named mutex that marks a running process: an exclusive flock on the file "<name>.lock" in
// the user's runtime directory ($XDG_RUNTIME_DIR; where that is unset, a private directory
// "quillnest-<uid>" in $TMPDIR or /tmp, created 0700). The kernel drops the lock when the last
// descriptor of it closes, so it is held exactly while the holding process lives (the descriptor
// is not inherited by programs the process starts) and is free at once after a crash or SIGKILL.
//
// A name that is empty, ".", "..", or holds "/" or a NUL byte names no mutex: Probe() gives false
// and Create() holds nothing. So does a runtime directory that cannot be used safely.
//
// An object holds one lock, or nothing; it is movable, not copyable, and releases its lock when
// it is closed or destroyed.
class LockFileMutex {
 public:
  // Whether another descriptor holds the lock, this process's own holders included. Tries the
  // lock without waiting on a descriptor of its own and lets it go at once; creates no file.
  static bool Probe(const std::string& name);

  // Takes the lock. alreadyExisted is true when another holder has it; the result then holds
  // nothing, as it does when the lock file cannot be opened.
  static LockFileMutex Create(const std::string& name, bool& alreadyExisted);

  LockFileMutex() = default;
  ~LockFileMutex();
  LockFileMutex(LockFileMutex&& other) noexcept;
  LockFileMutex& operator=(LockFileMutex&& other) noexcept;
  LockFileMutex(const LockFileMutex&) = delete;
  LockFileMutex& operator=(const LockFileMutex&) = delete;

  bool Held() const { return fd_ >= 0; }
  void Close();

 private:
  explicit LockFileMutex(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform::linux_services
