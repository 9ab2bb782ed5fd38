// What needs POSIX processes and environment: children, a private X server, another user.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace qntest {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied at once, because setenv may invalidate the pointer from getenv. old_ stays empty for an
  // unset variable, which keeps it apart from one set to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// Returns once the child has run exec or ended. A program that cannot be started raises no
// exception here: its child exits with 127.
Child::Child(const std::vector<std::string>& argv, const std::string& input, int fd3) {
  // Built before the fork, so the child need not allocate; the pointers borrow from argv.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* in = input.empty() ? "/dev/null" : input.c_str();
  const pid_t parent = getpid();
  // Closed by the exec: until then the child shares this process's descriptors.
  int execed[2];
  if (pipe2(execed, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  if (pid == 0) {
    // Ends with the test run even when that dies before it can stop its children.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come; the changed parent
    // id shows it.
    if (getppid() != parent) _exit(127);
    const int stdinFd = open(in, O_RDONLY);
    const int nullFd = open("/dev/null", O_WRONLY);
    if (stdinFd < 0 || nullFd < 0) _exit(127);
    if (fd3 >= 0) dup2(fd3, 3);
    dup2(stdinFd, 0);
    dup2(nullFd, 1);
    dup2(nullFd, 2);
    execvp(args[0], args.data());
    // Not exit, which would run the test process's exit handlers and flush its copied buffers a
    // second time.
    _exit(127);
  }
  // While this copy of the write end is open, the read below could never see end of file.
  close(execed[1]);
  char ignored;
  while (read(execed[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  close(execed[0]);
  pid_ = pid;
}

Child::~Child() {
  Stop();
}

void Child::Stop() {
  // Makes a second Stop harmless; kill with -1 would signal every process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool ProgramExists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty PATH entries are skipped, not taken as the current directory.
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::unique_ptr<Xvfb> Xvfb::Start() {
  if (!ProgramExists("Xvfb")) return nullptr;
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return nullptr;
  auto server = std::make_unique<Child>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"},
      std::string(), pipe[1]);
  // Leaves the server as the only writer, so its early death ends the read at once instead of
  // using up the deadline.
  close(pipe[1]);
  // Xvfb writes the display number it chose, then a newline, once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, so only the newline completes it. Each poll gets just what is
  // left of the 20 seconds.
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{pipe[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16];
    const ssize_t got = read(pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(pipe[0]);
  // Returning here destroys server, which stops the program.
  if (number.empty() || number.back() != '\n') return nullptr;
  // "7\n" becomes "7" and then the display ":7".
  number.pop_back();
  return std::unique_ptr<Xvfb>(new Xvfb(std::move(server), ":" + number));
}

std::optional<int> ErrnoAsUnprivileged(const std::function<void()>& action) {
  if (geteuid() != 0) return ErrnoOf(action);
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr gid_t kNoGroup = 65534;
    constexpr uid_t kNobody = 65534;
    // Groups go before the user id, since after setuid the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(255);
    const int result = ErrnoOf(action);
    // An exit status holds only 0 to 255, so 254 stands for ErrnoOf's -1 and 255 for a failed
    // change of identity.
    _exit(result < 0 ? 254 : result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  const int code = WEXITSTATUS(status);
  if (code == 255) return std::nullopt;
  return code == 254 ? -1 : code;
}

bool UnderWine() {
  return false;
}

// The count includes the descriptor that the iteration itself opens, so compare it only with
// another count from here.
std::size_t OpenHandleCount() {
  auto it = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved_;
  // Only the soft limit drops; with the hard one unchanged, the destructor can raise it again
  // without privileges.
  lowered.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) std::abort();
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  // Restored after the limit, so that no write meets the low limit with the old handler in place.
  std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace qntest
