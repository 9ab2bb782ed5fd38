#pragma once

#include <string>
#include <vector>

namespace platform::linux_services {

// A named mutex that marks a running process of this user on this display: the Wayland display
// (by its socket's full path) in a Wayland session, the X display otherwise. $HOME and $TMPDIR
// play no part, so a program started from a cron job or through su meets the same guard as one
// started at login. Three guards stand behind one name, and Create() takes all it can:
// - an abstract Unix socket "quillnest/<uid>/<display>/<name>", bound and listening while held.
//   It needs no file system, but any local user could bind the name first: a holder whose
//   credentials are not this user's is someone else's, never an instance of ours.
// - an exclusive flock on "quillnest.<display>.<name>.lock" in the user's runtime folder, and
// - one on "<display>.<name>.lock" in ".cache/quillnest" of the home directory the password
//   database gives, and
// - for a user whose runtime folder and home cannot be used (no login session, no home), one
//   on the same name in "/tmp/quillnest-<uid>" (looked at always, created only then). Another
//   user may have made that name first:
//   then "quillnest-<uid>-<n>", the first such name that is free or this user's, and every
//   folder of this user's of those names is locked, so that a name another user takes or frees
//   later splits no guard. The temporary folder must be sticky where others may write it.
// The owner and mode of each folder are checked (on the opened folder, for the last): only
// this user can create or replace the files, so another user can neither switch the guard off
// nor hold it.
// The name is taken when a process of this user holds any of them. The kernel drops them with
// the last descriptor, so they are held exactly while the holding process lives (the
// descriptors are not inherited by programs it starts) and are free at once after a crash or
// SIGKILL.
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
    // The user's runtime folder ($XDG_RUNTIME_DIR, else /run/user/<uid>); "" when unknown.
    std::string runtime;
    std::string temp = "/tmp";  // the system's temporary folder
    unsigned uid = 0;
    // From $WAYLAND_DISPLAY, $XDG_RUNTIME_DIR and $DISPLAY and the password database entry of
    // the effective user.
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

  bool Held() const { return socket_ >= 0 || HeldByFile(); }
  bool HeldBySocket() const { return socket_ >= 0; }
  bool HeldByFile() const { return runtimeFile_ >= 0 || file_ >= 0 || !temporaryFiles_.empty(); }
  bool HeldInRuntimeFolder() const { return runtimeFile_ >= 0; }
  bool HeldInHome() const { return file_ >= 0; }
  bool HeldInTemporaryFolder() const { return !temporaryFiles_.empty(); }
  void Close();

 private:
  int socket_ = -1;
  int runtimeFile_ = -1;
  int file_ = -1;
  std::vector<int> temporaryFiles_;
};

// The display part of a guard's name: "host:number" with the screen and any protocol dropped,
// and no host for this machine (":0", ":0.0", "unix:0", "unix/unix:0" and the socket path
// "/tmp/.X11-unix/X0" are one display).
std::string DisplayKey(const std::string& display);

// The display part for this session: "wayland:<socket path>" when a Wayland display is named
// (the program may run natively or through Xwayland there, and both meet one guard), the name
// taken from `runtimeDir` unless it is a full path; else DisplayKey of the X display. "/" in a
// path becomes "_"; a long path is replaced by a digest of it.
std::string SessionDisplayKey(const char* waylandDisplay, const char* xDisplay,
                              const char* runtimeDir = nullptr);

}  // namespace platform::linux_services
