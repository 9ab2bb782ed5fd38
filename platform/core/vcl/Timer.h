#pragma once

#include "platform/core/vcl/Component.h"
#include "platform/core/winapi/Messages.h"

namespace platform {

// Calls OnTimer every Interval milliseconds on the user-interface thread while enabled,
// with a nonzero interval and a handler. An exception from the handler goes to the
// application's error box and the timer goes on.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned interval);
  void SetOnTimer(TNotifyEvent handler);

 private:
  void Update();
  void WndProc(TMessage& message);
  bool enabled_ = true;
  unsigned interval_ = 1000;
  TNotifyEvent onTimer_;
  HWND window_ = 0;
  bool running_ = false;
};

}  // namespace platform
