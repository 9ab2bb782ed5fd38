/*
 * Fixes the deadline once at construction and measures each later wait, and each step between
 * pieces, against it.
 */
#include "platform/core/runtime/TransferBounds.h"

#include <algorithm>

namespace platform {

namespace {
constexpr int kTimeoutsPerTransfer = 10;
constexpr std::chrono::seconds kMinTransferTime{30};
}  // namespace

// A timeout of 2 s puts the deadline 30 s ahead, since ten timeouts make only 20 s; one of 5 s
// puts it 50 s ahead.
TransferBounds::TransferBounds(std::chrono::milliseconds timeout, const WaitReadable& wait,
                               std::chrono::milliseconds liveInterval)
    : timeout_(timeout),
      deadline_(Clock::now() +
                std::max<Clock::duration>(kTimeoutsPerTransfer * timeout, kMinTransferTime)),
      wait_(wait),
      liveInterval_(liveInterval),
      lastLive_(Clock::now()) {}

TransferBounds::Clock::duration TransferBounds::NextWait() const {
  return std::min<Clock::duration>(timeout_, deadline_ - Clock::now());
}

bool TransferBounds::CarryOn(int fd) {
  const auto now = Clock::now();
  if (now >= deadline_) return false;
  if (!wait_ || now - lastLive_ < liveInterval_) return true;
  // Stamped before the wait, so time spent inside it counts toward the next interval.
  lastLive_ = now;
  return wait_(fd, std::chrono::milliseconds::zero());
}

}  // namespace platform
