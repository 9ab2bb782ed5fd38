#include "platform/qt/SessionPlatform.h"

#include <cstdlib>
#include <string_view>

#include "platform/wayland/WaylandClipboard.h"

namespace platform::qt {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

SessionPlatform ChooseSessionPlatform() {
  SessionPlatform result;
  const bool waylandSession = !Env("WAYLAND_DISPLAY").empty();
  result.waylandClipboard = waylandSession && wayland::WaylandClipboard::Available();

  std::string platform = Env("QT_QPA_PLATFORM");
  if (platform.empty()) {
    platform = result.waylandClipboard ? "wayland" : "xcb";
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  }
  if (waylandSession && !result.waylandClipboard) {
    result.notice =
        "quillnest: this Wayland session offers no clipboard control; the clipboard is watched "
        "through Xwayland, so copies made in Wayland programs may be missed";
  }
  if (StartsWith(platform, "xcb")) {
    result.displayAvailable = !Env("DISPLAY").empty();
    if (!waylandSession) {
      result.missing = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    } else if (!result.waylandClipboard) {
      result.missing = "the Wayland display " + Env("WAYLAND_DISPLAY") +
                       " cannot be reached or offers no clipboard control, and there is no X "
                       "display (DISPLAY is not set; no Xwayland) to watch the clipboard through";
    } else {
      result.missing = "no X display (QT_QPA_PLATFORM is xcb, but DISPLAY is not set)";
    }
  } else if (StartsWith(platform, "wayland")) {
    result.displayAvailable = waylandSession;
    result.missing =
        "no Wayland display (QT_QPA_PLATFORM is wayland, but WAYLAND_DISPLAY is not set)";
  } else {
    result.displayAvailable = true;  // the user's choice of platform, which finds its own way
  }
  if (result.displayAvailable) result.missing.clear();
  return result;
}

}  // namespace platform::qt
