/*
 * Creates a tiny window that is never mapped and exists to carry properties: a class, a mark and a
 * title that other clients can read. The constructor interns the activation atom that
 * IsActivationRequest later compares with, and finishes through SetTitle, whose flush also sends
 * the requests queued before it. The connection must outlive the object, since the destructor
 * still uses it.
 */
#include "platform/linux/X11ApplicationWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::linux_services {

X11ApplicationWindow::X11ApplicationWindow(_XDisplay* display, const std::string& title)
    : display_(display) {
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  activate_ = XInternAtom(display_, kApplicationActivateMessage, False);
  std::string instance = "quillnest";
  std::string klass = kApplicationWindowClass;
  XClassHint hint{instance.data(), klass.data()};
  XSetClassHint(display_, window_, &hint);
  // Xlib takes format-32 data as an array of long, even where long has 64 bits, so a narrower type
  // would be misread.
  const long mark = 1;
  XChangeProperty(display_, window_, XInternAtom(display_, kApplicationWindowMark, False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&mark),
                  1);
  SetTitle(title);
}

X11ApplicationWindow::~X11ApplicationWindow() {
  XDestroyWindow(display_, window_);
  // The connection stays open, so without a flush the destroy request could linger in Xlib's
  // buffer.
  XFlush(display_);
}

void X11ApplicationWindow::SetTitle(const std::string& title) {
  title_ = title;
  // The title's bytes as they are, under both names.
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                  XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace, bytes, length);
  XFlush(display_);
}

}  // namespace platform::linux_services
