#pragma once

#include <string>

namespace platform::qt {

// How the program meets the desktop session it was started in, decided before Qt starts.
struct SessionPlatform {
  // The session has a display that Qt's chosen platform can use.
  bool displayAvailable = false;
  // Watch the clipboard through the Wayland compositor's clipboard control (else over X11).
  bool waylandClipboard = false;
  // One line for the user, said once at start; empty when there is nothing to say.
  std::string notice;
  // Without a display: what is missing, as one line for the user.
  std::string missing;
};

// On a Wayland session (WAYLAND_DISPLAY set) whose compositor offers clipboard control, the
// program runs natively: Qt's wayland platform and the Wayland clipboard. Otherwise it runs over
// X11 (through Xwayland in a Wayland session, where copies made in Wayland programs can be
// missed). A QT_QPA_PLATFORM the user set is kept; otherwise it is set here for Qt to read.
SessionPlatform ChooseSessionPlatform();

}  // namespace platform::qt
