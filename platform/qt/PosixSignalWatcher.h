#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace platform::qt {

// SIGTERM, SIGINT and SIGHUP reach the loop through a self-pipe: the handler only writes the
// signal's number; `onSignal` runs from the loop. One instance per process. Each of them also
// abandons the waits for slow files (FileDescriptor::AbandonWaits), so that a write to a pipe
// nobody reads cannot keep the program from ending. SIGPIPE is ignored while it lives: a write to
// a pipe without a reader fails with EPIPE instead of ending the process.
class PosixSignalWatcher {
 public:
  explicit PosixSignalWatcher(std::function<void(int signal)> onSignal);
  ~PosixSignalWatcher();
  PosixSignalWatcher(const PosixSignalWatcher&) = delete;
  PosixSignalWatcher& operator=(const PosixSignalWatcher&) = delete;

  // Runs `onSignal` now for signals that arrived but have not reached the loop yet.
  void DeliverPending();

 private:
  void Drain();
  std::function<void(int)> onSignal_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform::qt
