#pragma once

#include "platform/core/winapi/Clipboard.h"
#include "platform/core/winapi/Windows.h"

// Another program's well-behaved clipboard viewer: counts notifications, passes them on and
// relinks when its successor leaves.
class ForeignViewer {
 public:
  ForeignViewer() : window_(platform::AllocateHWnd([this](platform::TMessage& m) { Proc(m); })) {}
  ~ForeignViewer() { platform::DeallocateHWnd(window_); }
  ForeignViewer(const ForeignViewer&) = delete;
  ForeignViewer& operator=(const ForeignViewer&) = delete;

  void Join() {
    next_ = platform::SetClipboardViewer(window_);  // its own join is not counted
    joined_ = true;
  }
  void Leave() {
    joined_ = false;
    platform::ChangeClipboardChain(window_, next_);
  }
  platform::HWND Window() const { return window_; }
  platform::HWND Next() const { return next_; }

  int draws = 0;
  int chainChanges = 0;
  // What it answers to a WM_CHANGECBCHAIN that is not about its successor.
  platform::LRESULT chainAnswer = 0;

 private:
  void Proc(platform::TMessage& m) {
    using namespace platform;
    if (!joined_) return;
    if (m.Msg == WM_DRAWCLIPBOARD) {
      ++draws;
      if (next_ != 0) SendMessageA(next_, WM_DRAWCLIPBOARD, 0, 0);
    } else if (m.Msg == WM_CHANGECBCHAIN) {
      ++chainChanges;
      if (m.WParam == next_) {
        next_ = static_cast<HWND>(m.LParam);
      } else {
        m.Result = chainAnswer;
        if (next_ != 0) SendMessageA(next_, WM_CHANGECBCHAIN, m.WParam, m.LParam);
      }
    }
  }

  platform::HWND window_;
  platform::HWND next_ = 0;
  bool joined_ = false;
};
