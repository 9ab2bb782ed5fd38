/*
 * Runs a backend timer on a window of its own and passes the ticks to the handler; Update starts
 * or stops it when the wanted state differs from running_.
 */
#include "platform/core/vcl/Timer.h"

#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"

namespace platform {

namespace {
constexpr UINT_PTR kTimerId = 1;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TTimer::~TTimer() {
  // Clearing the flag makes Update stop the timer while its window still exists.
  enabled_ = false;
  Update();
  DeallocateHWnd(window_);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(unsigned interval) {
  if (interval_ == interval) return;
  interval_ = interval;
  // Update compares only on and off, so a running timer must stop first to take a new interval:
  // from 1000 to 250 it restarts, to 0 it stays stopped.
  if (running_) {
    System::Current().GetBackend().StopTimer(window_, kTimerId);
    running_ = false;
  }
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update();
}

void TTimer::Update() {
  const bool shouldRun = enabled_ && interval_ != 0 && static_cast<bool>(onTimer_);
  if (shouldRun == running_) return;
  Backend& backend = System::Current().GetBackend();
  if (shouldRun) {
    backend.StartTimer(window_, kTimerId, interval_);
  } else {
    backend.StopTimer(window_, kTimerId);
  }
  running_ = shouldRun;
}

void TTimer::WndProc(TMessage& message) {
  if (message.Msg != WM_TIMER) {
    message.Result = DefWindowProcA(window_, message.Msg, message.WParam, message.LParam);
    return;
  }
  if (!running_ || !onTimer_) return;
  // The copy stays valid if the handler replaces itself through SetOnTimer.
  TNotifyEvent handler = onTimer_;
  System::Current().Guarded([&] { handler(this); });
}

}  // namespace platform
