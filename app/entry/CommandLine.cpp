#include "app/entry/CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/linux/LinuxSystemQueries.h"
#include "platform/linux/ProgramFiles.h"

namespace {

constexpr const char* kUsage =
    "Usage: quillnest [OPTION]\n"
    "Watches the clipboard from the notification area and writes its text to text files.\n"
    "Without an option the program starts in the notification area.\n"
    "\n"
    "  --autostart on|off  start with the desktop session from now on, or no longer\n"
    "                      (writes or removes $XDG_CONFIG_HOME/autostart/quillnest.desktop,\n"
    "                      ~/.config/autostart/quillnest.desktop by default)\n"
    "  -h, --help          show this help and end\n"
    "  --version           show the version and end\n";

// False when the text could not be written (a closed or full output).
bool Say(std::FILE* stream, const std::string& text) {
  // A full disk or closed pipe may show only when the buffer is flushed, so both results count.
  // The flush stands first in the test and therefore runs even after a failed fputs.
  const bool written = std::fputs(text.c_str(), stream) >= 0;
  return std::fflush(stream) == 0 && written;
}

// A file path as one argument of a desktop entry's Exec key: quoted, with the characters that
// stay special inside quotes escaped, then the string-value escape of the backslash and the
// field-code escape of "%".
std::string ExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second pass runs over the quoted text, so the backslashes just added are doubled too:
  // /opt/a$b becomes "/opt/a\$b", then "/opt/a\\$b". A backslash in the path ends up as four, and
  // 100% becomes 100%%.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    if (c == '%') value += '%';
    value += c;
  }
  return value;
}

// A path as a desktop entry's string value (TryExec): only the backslash is escaped.
std::string StringValue(const std::string& path) {
  std::string value;
  for (char c : path) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string AutostartFolder() {
  std::optional<std::string> config =
      platform::linux_services::XdgBaseDirectory("XDG_CONFIG_HOME", ".config");
  if (!config) throw std::runtime_error("no home folder (HOME is not set)");
  return *config + "/autostart";
}

// Writes the file whole or not at all: a temporary beside it, synced, renamed over it.
void WriteFileWhole(const std::string& path, const std::string& content) {
  // The temporary has to be in the target's folder, because rename cannot cross file systems. One
  // left by an interrupted run is emptied by O_TRUNC and used again.
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temp);
  std::size_t done = 0;
  int error = 0;
  // write may take fewer bytes than offered, so each round goes on from `done`. An interrupted
  // call is repeated, and a return of 0 counts as EIO, which keeps the loop from spinning.
  while (done < content.size() && error == 0) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = n < 0 ? errno : EIO;
    else
      done += static_cast<std::size_t>(n);
  }
  // The content is synced before the rename, so that after a crash the final name does not stand
  // for data that never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closes on the failure path as well, but keeps the first error, which is the one that explains
  // what went wrong.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    // Uses the saved code, since the unlink above may have changed errno.
    throw std::system_error(error, std::generic_category(), path);
  }
}

int Autostart(bool on) {
  try {
    const std::string folder = AutostartFolder();
    const std::string entry = folder + "/quillnest.desktop";
    if (on) {
      const std::string executable = platform::linux_services::ReadExecutablePath();
      // A line break would end the Exec line and turn the rest of the path into a line of its own;
      // ExecArgument does not escape it.
      if (executable.find_first_of("\r\n") != std::string::npos) {
        throw std::runtime_error("the program's path holds a line break: " + executable);
      }
      // The folder may not exist yet. MakeFolders returns 0 or an error number, which is thrown
      // together with the folder's name.
      if (int error = platform::linux_services::MakeFolders(folder, 0700)) {
        throw std::system_error(error, std::generic_category(), folder);
      }
      WriteFileWhole(entry, AutostartEntry(executable));
      Say(stdout, "quillnest: autostart on: wrote " + entry + "\n" + "It starts " + executable +
                      " when you log in to the desktop.\n");
      return 0;
    }
    if (::unlink(entry.c_str()) == 0) {
      Say(stdout, "quillnest: autostart off: removed " + entry + "\n");
      return 0;
    }
    // An entry that is already gone counts as success, so "off" can be repeated. errno still
    // belongs to the unlink here, as no other call comes between.
    if (errno != ENOENT) throw std::system_error(errno, std::generic_category(), entry);
    Say(stdout, "quillnest: autostart off: " + entry + " does not exist; nothing to do\n");
    return 0;
  } catch (const std::exception& error) {
    Say(stderr, std::string("quillnest: --autostart ") + (on ? "on" : "off") +
                    " failed: " + error.what() + "\n");
    return 1;
  }
}

int WrongUsage(const std::string& why) {
  Say(stderr, "quillnest: " + why + "\n" + kUsage);
  return 2;
}

}  // namespace

std::string AutostartEntry(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quillnest\n"
         "Name[ja]=クイルネスト\n"
         "Comment=Turns clipboard text into text files\n"
         "Comment[ja]=クリップボードのテキストをテキストファイルにします\n"
         // Once the program is removed, the entry starts nothing at the next login.
         "TryExec=" +
         StringValue(executable) +
         "\n"
         "Exec=" +
         ExecArgument(executable) +
         "\n"
         "Icon=quillnest\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<int> HandleCommandLine(int argc, const char* const* argv,
                                     const std::string& version) {
  if (argc <= 1) return std::nullopt;
  const std::string_view option = argv[1];
  if ((option == "--help" || option == "-h") && argc == 2) {
    return Say(stdout, kUsage) ? 0 : 1;
  }
  if (option == "--version" && argc == 2) {
    return Say(stdout, "quillnest " + version + "\n") ? 0 : 1;
  }
  std::string_view value;
  bool autostart = false;
  if (option == "--autostart" && argc == 3) {
    autostart = true;
    value = argv[2];
  } else if (option.rfind("--autostart=", 0) == 0 && argc == 2) {
    autostart = true;
    value = option.substr(std::strlen("--autostart="));
  }
  if (autostart) {
    if (value == "on") return Autostart(true);
    if (value == "off") return Autostart(false);
    return WrongUsage("--autostart takes on or off, not '" + std::string(value) + "'");
  }
  if (option == "--autostart" && argc == 2) return WrongUsage("--autostart needs on or off");
  if (option == "--help" || option == "-h" || option == "--version" || option == "--autostart" ||
      option.rfind("--autostart=", 0) == 0) {
    return WrongUsage("too many arguments");
  }
  return WrongUsage("unknown option '" + std::string(option) + "'");
}
