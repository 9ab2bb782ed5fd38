#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qntest {

// A fresh private directory (0700), removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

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

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace qntest
