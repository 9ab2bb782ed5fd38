#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qntest {

// A fresh private directory (0700), removed with its contents at the end, also when a test
// took its permissions away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Entries directly inside, to see that nothing was left behind.
  std::size_t EntryCount() const;

 private:
  std::string path_;
};

// Sets (or, given nothing, removes) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A program the test started. It is ended (SIGTERM) and reaped when the object goes.
class Child {
 public:
  // stdin from `input` (a file; /dev/null when empty), stdout and stderr to /dev/null. `fd3`, when
  // not -1, becomes the child's descriptor 3.
  Child(const std::vector<std::string>& argv, const std::string& input = {}, int fd3 = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // Ends the program and waits for it.
  void Stop();

 private:
  pid_t pid_ = -1;
};

bool ProgramExists(const std::string& name);

// A private X server (Xvfb) on a free display number, without TCP; stopped with the object.
class Xvfb {
 public:
  // Nothing when Xvfb is missing or does not come up.
  static std::unique_ptr<Xvfb> Start();
  const std::string& Display() const { return display_; }

 private:
  Xvfb(std::unique_ptr<Child> server, std::string display)
      : server_(std::move(server)), display_(std::move(display)) {}
  std::unique_ptr<Child> server_;
  std::string display_;
};

#ifndef _WIN32
// A nearly full disk for this process while it lives: no regular file may grow beyond `bytes`
// (writes past it fail with EFBIG, and a write across it is cut short, as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};
#endif

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& dir);

// Whether files behave as on POSIX systems (devices, named pipes, permission bits).
#ifdef _WIN32
inline constexpr bool kPosixFiles = false;
#else
inline constexpr bool kPosixFiles = true;
#endif
// True when the tests run as Windows programs under Wine rather than on Windows itself.
bool UnderWine();

// How many files and other system objects the process holds open, to see that none leaks.
std::size_t OpenHandleCount();
// A named pipe at path (POSIX only).
bool MakeFifo(const std::string& path);

// Raw bytes of a file; ReadFile gives "" for a file that cannot be read.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The errno of the EInOutError that `action` raises, 0 when it raises nothing, -1 for any
// other exception.
int ErrnoOf(const std::function<void()>& action);

// Runs `action` as an unprivileged user, since root ignores permission bits: in a child process
// that drops to nobody when we are root, in this process otherwise. Gives ErrnoOf(action), or
// nothing when the identity could not be dropped.
std::optional<int> ErrnoAsUnprivileged(const std::function<void()>& action);

}  // namespace qntest
