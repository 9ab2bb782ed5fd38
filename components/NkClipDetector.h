#pragma once

#include <exception>
#include <functional>

#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Object.h"
#include "platform/core/winapi/Messages.h"

// Tells its host when the clipboard's contents change. It is a member of the clipboard
// viewer chain exactly while an OnClipChange handler is assigned.
class TNkClipDetector : public platform::TComponent {
 public:
  // How the hidden window is made; AllocateHWnd unless a caller needs to stand in for it.
  using TWindowAllocator = std::function<platform::HWND(platform::TWndMethod)>;

  explicit TNkClipDetector(platform::TComponent* owner);
  TNkClipDetector(platform::TComponent* owner, TWindowAllocator allocateWindow);
  ~TNkClipDetector() override;

  // Withholds the notification that the join itself causes; takes effect at the next join.
  bool IgnoreFirst() const { return ignoreFirst_; }
  void SetIgnoreFirst(bool value) { ignoreFirst_ = value; }

  const platform::TNotifyEvent& OnClipChange() const { return onClipChange_; }
  // Assigning joins the chain, clearing leaves it, replacing changes only the handler.
  void SetOnClipChange(platform::TNotifyEvent value);

  // Receives every message of the hidden window.
  void WndProc(platform::TMessage& message);

 protected:
  virtual void DoClipChange();

 private:
  void Leave();
  void DrawClipboard();

  platform::HWND nextViewer_ = 0;
  platform::TNotifyEvent onClipChange_;
  bool joining_ = false;
  bool ignoreFirst_ = true;
  platform::HWND window_ = 0;
  TWindowAllocator allocateWindow_;
  // An error of the handler during the join, raised once the join is complete.
  std::exception_ptr joinError_;
};
