#include "platform/linux/ShellOpen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/runtime/StrUtils.h"

namespace platform::linux_services {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The search is done before forking: between fork and exec only async-signal-safe calls are
// allowed, and execvp is not one of them.
std::optional<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* pathVariable = std::getenv("PATH");
  std::string_view path = pathVariable != nullptr ? pathVariable : "/bin:/usr/bin";
  for (;;) {
    const size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string candidate = dir.empty() ? name : IncludeTrailingPathDelimiter(dir) + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

std::string AbsolutePath(const std::string& path) {
  if (path.front() == PathDelim) return path;
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return {};
  return IncludeTrailingPathDelimiter(cwd.get()) + path;
}

void RetryOnInterrupt(auto call) {
  while (call() < 0 && errno == EINTR) {
  }
}

// Tells the parent why the start failed, through the pipe that exec would have closed.
[[noreturn]] void Fail(int report) {
  const int error = errno;
  [[maybe_unused]] ssize_t written = write(report, &error, sizeof error);
  _exit(127);
}

// Runs in the grandchild: async-signal-safe calls only.
[[noreturn]] void ExecDetached(const char* program, char* const argv[], const char* directory,
                               int report) {
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaults, nullptr);

  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || (null != STDIN_FILENO && dup2(null, STDIN_FILENO) < 0)) Fail(report);
  if (null != STDIN_FILENO) close(null);
  if (directory[0] != '\0' && chdir(directory) != 0) Fail(report);
  execve(program, argv, environ);
  Fail(report);
}

}  // namespace

ShellOpen::ShellOpen(std::string opener) : opener_(std::move(opener)) {}

bool ShellOpen::Open(const std::string& path, const std::string& workingDirectory) const {
  if (path.empty()) return false;
  const std::optional<std::string> program = FindProgram(opener_);
  if (!program) return false;
  std::string document = AbsolutePath(path);
  if (document.empty()) return false;
  std::string name = opener_;
  char* const argv[] = {name.data(), document.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (middle == 0) {
    // The middle process only forks and exits, so that the opener becomes a child of init.
    close(report[0]);
    const pid_t opener = fork();
    if (opener < 0) Fail(report[1]);
    if (opener == 0) ExecDetached(program->c_str(), argv, workingDirectory.c_str(), report[1]);
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  pid_t reaped = -1;
  RetryOnInterrupt([&] { return reaped = waitpid(middle, &status, 0); });
  // End of file without a report: the opener's exec closed the pipe.
  int error = 0;
  ssize_t got = -1;
  RetryOnInterrupt([&] { return got = read(report[0], &error, sizeof error); });
  close(report[0]);
  const bool middleFailed = reaped == middle && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got == 0 && !middleFailed;
}

}  // namespace platform::linux_services
