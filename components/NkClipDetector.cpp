#include "components/NkClipDetector.h"

#include <utility>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/winapi/Clipboard.h"
#include "platform/core/winapi/Windows.h"

using namespace platform;

TNkClipDetector::TNkClipDetector(TComponent* owner) : TNkClipDetector(owner, AllocateHWnd) {}

TNkClipDetector::TNkClipDetector(TComponent* owner, TWindowAllocator allocateWindow)
    : TComponent(owner), allocateWindow_(std::move(allocateWindow)) {}

TNkClipDetector::~TNkClipDetector() {
  if (window_ != 0) Leave();
}

void TNkClipDetector::Leave() {
  ChangeClipboardChain(window_, nextViewer_);
  DeallocateHWnd(window_);
  window_ = 0;
  // A later join must not pass its own notification to the window that followed us before.
  nextViewer_ = 0;
}

void TNkClipDetector::SetOnClipChange(TNotifyEvent value) {
  if (Designing()) {
    onClipChange_ = std::move(value);
    return;
  }
  if (!value) {
    if (window_ == 0) return;
    Leave();
    onClipChange_ = nullptr;
    return;
  }
  if (window_ != 0) {
    onClipChange_ = std::move(value);
    return;
  }
  window_ = allocateWindow_([this](TMessage& m) { WndProc(m); });
  if (window_ == 0) {
    throw EOutOfResources("TNkClipDetector.SetOnClipChange: Cannot Allocate HWnd");
  }
  // Stored before the join, so the join's own notification can reach it.
  onClipChange_ = std::move(value);
  joining_ = true;
  joinError_ = nullptr;
  nextViewer_ = SetClipboardViewer(window_);
  joining_ = false;
  // The join is complete and the chain intact; now the handler's error may surface.
  if (joinError_) std::rethrow_exception(std::exchange(joinError_, nullptr));
}

void TNkClipDetector::DoClipChange() {
  if (onClipChange_) onClipChange_(this);
}

void TNkClipDetector::DrawClipboard() {
  try {
    if (!ignoreFirst_ || !joining_) DoClipChange();
  } catch (...) {
    // Other viewers rely on every notification, whatever our host's handler did.
    if (nextViewer_ != 0) SendMessageA(nextViewer_, WM_DRAWCLIPBOARD, 0, 0);
    if (joining_) {
      joinError_ = std::current_exception();
      return;
    }
    throw;
  }
  if (nextViewer_ != 0) SendMessageA(nextViewer_, WM_DRAWCLIPBOARD, 0, 0);
}

void TNkClipDetector::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_DRAWCLIPBOARD:
      DrawClipboard();
      break;
    case WM_CHANGECBCHAIN:
      if (message.WParam == nextViewer_) {
        nextViewer_ = static_cast<HWND>(message.LParam);
      } else {
        message.Result =
            SendMessageA(nextViewer_, WM_CHANGECBCHAIN, message.WParam, message.LParam);
      }
      break;
    default:
      message.Result = DefWindowProcA(window_, message.Msg, message.WParam, message.LParam);
  }
}
