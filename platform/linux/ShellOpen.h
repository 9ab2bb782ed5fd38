#pragma once

#include <string>

namespace platform::linux_services {

// Opens documents with the programs the desktop associates with them, through an opener command
// (xdg-open). The opener may run as long as the program it starts, so it is never waited for: it
// runs detached, in a session of its own, as a child of init rather than of this process, and
// so leaves no zombie behind and needs no SIGCHLD handling.
class ShellOpen {
 public:
  // `opener` is run with the document as its one argument; a name without "/" is looked up in
  // $PATH, as a shell would.
  explicit ShellOpen(std::string opener = "xdg-open");

  // Starts the opener for `path` with stdin from /dev/null and `workingDirectory` as its current
  // directory (empty: this process's). A relative path is made absolute against this process's
  // current directory, so that it names the same file in the opener's directory and a name that
  // starts with "-" cannot pass for an option. No shell is involved. Returns once the opener has
  // started; false when it could not be started (opener not found, working directory missing,
  // out of processes), with nothing left running.
  bool Open(const std::string& path, const std::string& workingDirectory) const;

 private:
  std::string opener_;
};

}  // namespace platform::linux_services
