#include "platform/linux/ProgramFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/core/runtime/StrUtils.h"
#include "platform/linux/LinuxSystemQueries.h"

namespace platform::linux_services {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Other users may write the folder: what lies there may be theirs.
bool SharedFolder(const struct stat& folder) {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A settings file there that the user may take as theirs: in a folder others may write, only
// one of the user's own (or of the folder's owner) counts.
bool OwnSettingsFile(const std::string& folder, const std::string& path) {
  struct stat file {};
  struct stat dir {};
  if (::lstat(path.c_str(), &file) != 0) return false;
  if (::stat(folder.c_str(), &dir) != 0 || !SharedFolder(dir)) return true;
  return file.st_uid == ::geteuid() || file.st_uid == dir.st_uid;
}

// A folder the user may write and others may not: a portable copy's files stay private there.
bool MayWriteFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0 || SharedFolder(st)) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The executable's folder without a trailing "/" ("/" stays "/").
std::string FolderOf(const std::string& executable) {
  std::string folder = ExtractFilePath(executable);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// For "/usr/bin" the entry is looked for in "/usr/share/applications/".
bool InInstalledPrefix(const std::string& folder, const std::string& desktopId) {
  if (ExtractFileName(folder) != "bin") return false;
  const std::string prefix = ExtractFilePath(folder);
  return IsRegularFile(IncludeTrailingPathDelimiter(prefix) + "share/applications/" + desktopId +
                       ".desktop");
}

std::optional<std::string> DocumentsFolder() {
  std::optional<std::string> home = HomeDirectory();
  if (!home) return std::nullopt;
  if (std::optional<std::string> config = XdgBaseDirectory("XDG_CONFIG_HOME", ".config")) {
    const int fd = ::open((*config + "/user-dirs.dirs").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::string text;
      char buffer[4096];
      ssize_t n = 0;
      // The size is tested before each read, so an oversized file is cut soon after 64 KiB instead
      // of filling memory.
      while (text.size() < std::size_t{64} * 1024 && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
      if (auto documents = UserDirFromConfig(text, "DOCUMENTS", *home)) return documents;
    }
  }
  return home;
}

}  // namespace

std::string ReadExecutablePath() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
  // A full buffer may be a cut path.
  if (n == 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "/proc/self/exe");
  }
  // readlink writes no terminating NUL, so the length must come from its result.
  return std::string(buffer, static_cast<std::size_t>(n));
}

ProgramFolders ChooseProgramFolders(const std::string& executable, const std::string& name,
                                    const std::string& desktopId) {
  const std::string folder = FolderOf(executable);
  // A settings file the user put beside the executable is their choice of a portable copy.
  if (OwnSettingsFile(folder, ChangeFileExt(executable, ".ini"))) return {};
  if (!InInstalledPrefix(folder, desktopId) && MayWriteFolder(folder)) return {};

  std::optional<std::string> config = XdgBaseDirectory("XDG_CONFIG_HOME", ".config");
  std::optional<std::string> documents = DocumentsFolder();
  if (!config || !documents) return {};
  ProgramFolders folders{*config + "/" + name, *documents};
  MakeFolders(folders.settings, 0700);
  MakeFolders(folders.captures, 0700);
  return folders;
}

int MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return ENOENT;
  std::size_t end = 0;
  while (end != std::string::npos) {
    // Searching from end + 1 skips a leading "/": "/a/b" yields "/a", then "/a/b". Doubled or
    // trailing slashes yield parts ending in "/", which are skipped.
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    // Saved at once, because the stat below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // stat follows links, so a link to a folder passes, while a plain file in the way returns
    // EEXIST.
    if (error == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return error;
  }
  return 0;
}

}  // namespace platform::linux_services
