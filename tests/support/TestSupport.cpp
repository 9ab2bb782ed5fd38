#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/core/runtime/Exceptions.h"

namespace qntest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qn-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::size_t TempDir::EntryCount() const {
  auto entries = std::filesystem::directory_iterator(path_);
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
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

Child::Child(const std::vector<std::string>& argv, const std::string& input, int fd3) {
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
    if (getppid() != parent) _exit(127);
    const int stdinFd = open(in, O_RDONLY);
    const int nullFd = open("/dev/null", O_WRONLY);
    if (stdinFd < 0 || nullFd < 0) _exit(127);
    if (fd3 >= 0) dup2(fd3, 3);
    dup2(stdinFd, 0);
    dup2(nullFd, 1);
    dup2(nullFd, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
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
  close(pipe[1]);
  // Xvfb writes the display number it chose, then a newline, once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
  if (number.empty() || number.back() != '\n') return nullptr;
  number.pop_back();
  return std::unique_ptr<Xvfb>(new Xvfb(std::move(server), ":" + number));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

int ErrnoOf(const std::function<void()>& action) {
  try {
    action();
    return 0;
  } catch (const platform::EInOutError& e) {
    return e.ErrorCode();
  } catch (...) {
    return -1;
  }
}

std::optional<int> ErrnoAsUnprivileged(const std::function<void()>& action) {
  if (geteuid() != 0) return ErrnoOf(action);
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr gid_t kNoGroup = 65534;
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(255);
    const int result = ErrnoOf(action);
    _exit(result < 0 ? 254 : result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  const int code = WEXITSTATUS(status);
  if (code == 255) return std::nullopt;
  return code == 254 ? -1 : code;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved_;
  lowered.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) std::abort();
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, previousHandler_);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qntest
