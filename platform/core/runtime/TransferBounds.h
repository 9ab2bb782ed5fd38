#pragma once

#include <chrono>
#include <functional>

namespace platform {

// How a clipboard read waits for its source (the owner's connection, or the pipe it writes to):
// until `fd` is readable or `timeout` has passed, the caller's own loop running meanwhile. False
// gives the read up. Nothing may read that clipboard or handle its events from inside the wait.
using WaitReadable = std::function<bool(int fd, std::chrono::milliseconds timeout)>;

// How long a read waits for each answer of a clipboard's owner (the first one included) before
// it tells the user that the owner gave nothing. As long as a user would wait: a remote display
// or an editor busy with a large document answers after seconds, and Qt's own clipboard waits
// as long.
inline constexpr std::chrono::milliseconds kOwnerAnswerTimeout{5000};

// The time bounds of one transfer, plain or incremental, X11 or Wayland. Each wait for the owner
// ends after `timeout`; the transfer as a whole after ten of them, and never before 30 s, so that
// an owner that keeps sending cannot hold the program while a slow but steady owner of a large
// text still gets through. While pieces come faster than they are taken, CarryOn() runs the
// caller's loop every `liveInterval`, so the tray, signals and timers stay live.
class TransferBounds {
 public:
  using Clock = std::chrono::steady_clock;

  // `wait` may be empty (nothing runs between pieces); it must outlive the bounds.
  TransferBounds(std::chrono::milliseconds timeout, const WaitReadable& wait,
                 std::chrono::milliseconds liveInterval);

  // How long the next wait for the owner may last: the single timeout, cut to what is left of
  // the whole; zero or less once the transfer is out of time.
  Clock::duration NextWait() const;
  // Between two pieces: false once the transfer is out of time or the caller's loop, run here
  // when liveInterval has passed since it last ran, gave the read up.
  bool CarryOn(int fd);
  // Whether the transfer as a whole is out of time (rather than given up by the caller's loop).
  bool OutOfTime() const { return Clock::now() >= deadline_; }

 private:
  std::chrono::milliseconds timeout_;
  Clock::time_point deadline_;
  const WaitReadable& wait_;
  std::chrono::milliseconds liveInterval_;
  Clock::time_point lastLive_;
};

}  // namespace platform
