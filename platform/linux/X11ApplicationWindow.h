#pragma once

#include <string>

#include "platform/linux/X11Connection.h"

namespace platform::linux_services {

// Marks our application windows on the display, so that another instance's window search can
// tell them from other programs' windows even though they are never mapped.
inline constexpr char kApplicationWindowMark[] = "_QUILLNEST_APPLICATION_WINDOW";
// The client message another instance sends to an application window to bring the program to
// the front.
inline constexpr char kApplicationActivateMessage[] = "_QUILLNEST_ACTIVATE";
// The class part of an application window's WM_CLASS, as the window search expects it.
inline constexpr char kApplicationWindowClass[] = "TApplication";

// The program's application window on the X display: a top-level window that is never mapped,
// whose class is "TApplication" and whose name is the application's title, the window another
// instance's search looks for. Lives on a connection the caller owns and keeps open.
class X11ApplicationWindow {
 public:
  X11ApplicationWindow(_XDisplay* display, const std::string& title);
  ~X11ApplicationWindow();
  X11ApplicationWindow(const X11ApplicationWindow&) = delete;
  X11ApplicationWindow& operator=(const X11ApplicationWindow&) = delete;

  unsigned long Id() const { return window_; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  // Whether a client message of this type to this window asks the program to come forward.
  bool IsActivationRequest(unsigned long window, unsigned long messageType) const {
    return window == window_ && messageType == activate_;
  }

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
  unsigned long activate_ = 0;
  std::string title_;
};

}  // namespace platform::linux_services
