#pragma once

#include <string>
#include <vector>

#include "platform/linux/X11Connection.h"

namespace platform::linux_services {

// A top-level window of some client, as the window search needs it. Texts are the bytes the
// client stored, unconverted.
struct X11TopLevelWindow {
  unsigned long id = 0;
  std::string className;  // the class part of WM_CLASS
  std::string title;      // _NET_WM_NAME, else WM_NAME
};

// Finding other programs' top-level windows and bringing one to the front, over a connection of
// its own.
class X11Windows {
 public:
  // Throws platform::Exception when the display cannot be opened.
  explicit X11Windows(const std::string& displayName = {});

  // The client windows a window manager lists (_NET_CLIENT_LIST, in its order) and our
  // application windows, or without a window manager the children of the root window, bottom
  // to top. Windows that vanish while being read are left out.
  std::vector<X11TopLevelWindow> TopLevelWindows();

  // Raises the window and gives it the input focus: through the window manager
  // (_NET_ACTIVE_WINDOW) when one supports that, else directly (an unmapped window is then left
  // alone). An application window of ours (X11ApplicationWindow) is asked instead to bring its
  // program forward. False when the window does not exist.
  bool Activate(unsigned long window);

 private:
  bool WindowManagerSupports(unsigned long hint);
  bool IsApplicationWindow(unsigned long window);
  std::vector<unsigned long> WindowProperty(unsigned long window, unsigned long property);

  X11Connection connection_;
  unsigned long supportingCheck_ = 0, supported_ = 0, clientList_ = 0, activeWindow_ = 0,
                wmName_ = 0, utf8String_ = 0, applicationMark_ = 0, applicationActivate_ = 0;
};

// Whether a notification area that embeds icons (an XEmbed tray manager) runs on the display's
// default screen.
bool SystemTrayPresent(_XDisplay* display);

}  // namespace platform::linux_services
