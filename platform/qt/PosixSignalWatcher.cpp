#include "platform/qt/PosixSignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/FileDescriptor.h"

namespace platform::qt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> writeFd{-1};
struct sigaction previous[std::size(kSignals)];
struct sigaction previousPipe {};

void OnSignal(int signal) {
  const int saved = errno;
  // Every one of these signals ends the program: a write that waits for a slow file (a pipe
  // nobody reads) gives up now rather than hold the end back.
  FileDescriptor::AbandonWaits();
  const int fd = writeFd.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end; losing this one changes nothing.
    [[maybe_unused]] const ssize_t n = write(fd, &number, 1);
  }
  errno = saved;
}

}  // namespace

PosixSignalWatcher::PosixSignalWatcher(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw EInOutError(errno, "", "signal pipe");
  }
  writeFd.store(fds_[1]);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &action, &previous[i]);
  }
  // A write to a pipe whose reader left fails with EPIPE and is reported like any other
  // failure; it must not end the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { Drain(); });
}

PosixSignalWatcher::~PosixSignalWatcher() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  writeFd.store(-1);
  notifier_.reset();
  close(fds_[0]);
  close(fds_[1]);
}

void PosixSignalWatcher::DeliverPending() {
  Drain();
}

void PosixSignalWatcher::Drain() {
  unsigned char numbers[16];
  ssize_t n;
  while ((n = read(fds_[0], numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < n; ++i) onSignal_(numbers[i]);
  }
}

}  // namespace platform::qt
