#pragma once

#include <string>

namespace platform::linux_services {

// A named mutex that marks a running process of this user on this display: the Wayland display
// in a Wayland session, the X display otherwise. It is the same
// whatever the environment: $XDG_RUNTIME_DIR, $HOME and $TMPDIR play no part, so a program
// started from a cron job or through su meets the same guard as one started at login. Two
// guards stand behind one name, and Create() takes both:
// - an abstract Unix socket "quillnest/<uid>/<display>/<name>", bound and listening while held.
//   It needs no file system, but any local user could bind the name first: a holder whose
//   credentials are not this user's is someone else's, never an instance of ours.
// - an exclusive flock on "<display>.<name>.lock" in ".cache/quillnest" of the home directory
//   the password database gives, whose owner and mode are checked: only this user can create
//   or replace it.
// The name is taken when a process of this user holds either. The kernel drops both with the
// last descriptor, so they are held exactly while the holding process lives (the descriptors
// are not inherited by programs it starts) and are free at once after a crash or SIGKILL.
//
// A name that is empty, ".", "..", or holds "/" or a NUL byte names no mutex: Probe() gives false
// and Create() holds nothing.
//
// An object holds the guards it took, or nothing; it is movable, not copyable, and releases
// them when it is closed or destroyed.
class LockFileMutex {
 public:
  // Where the guards of this process live.
  struct Scope {
    // The X display, as host:number ("" on this machine), or the Wayland display's socket name;
    // "" without one.
    std::string display;
    std::string home;  // the user's home directory; "" when unknown
    unsigned uid = 0;
    // From $WAYLAND_DISPLAY or $DISPLAY and the password database entry of the effective user.
    static Scope OfThisProcess();
  };

  // Whether a process of this user holds the name, this process's own holders included. Takes
  // nothing (a lock it tries for a moment is let go at once) and creates no file.
  static bool Probe(const std::string& name, const Scope& scope = Scope::OfThisProcess());

  // Takes the name. alreadyExisted is true when a process of this user holds it; the result then
  // holds nothing. When neither guard can be had, the result holds nothing either and `why`
  // tells the reasons.
  static LockFileMutex Create(const std::string& name, bool& alreadyExisted,
                              std::string* why = nullptr,
                              const Scope& scope = Scope::OfThisProcess());

  LockFileMutex() = default;
  ~LockFileMutex();
  LockFileMutex(LockFileMutex&& other) noexcept;
  LockFileMutex& operator=(LockFileMutex&& other) noexcept;
  LockFileMutex(const LockFileMutex&) = delete;
  LockFileMutex& operator=(const LockFileMutex&) = delete;

  bool Held() const { return socket_ >= 0 || file_ >= 0; }
  bool HeldBySocket() const { return socket_ >= 0; }
  bool HeldByFile() const { return file_ >= 0; }
  void Close();

 private:
  LockFileMutex(int socket, int file) : socket_(socket), file_(file) {}
  int socket_ = -1;
  int file_ = -1;
};

// The display part of a guard's name: "host:number" with the screen dropped, and no host for
// this machine (":0", ":0.0" and "unix:0" are one display).
std::string DisplayKey(const std::string& display);

// The display part for this session: "wayland:<socket>" when a Wayland display is named (the
// program may run natively or through Xwayland there, and both meet one guard), else DisplayKey
// of the X display. "/" in a socket path becomes "_".
std::string SessionDisplayKey(const char* waylandDisplay, const char* xDisplay);

}  // namespace platform::linux_services
