/*
 * Walks a path link by link and opens what it ends at, judging each link and the final file by its
 * owner and by who may write the folder it lies in. OpenByRule asks ResolveLinks for the final
 * name, and ResolveLinks has OpenFolderByRule open that name's folder. The folder is passed on as
 * an open descriptor and the last open is relative to it, so a folder renamed or swapped meanwhile
 * cannot redirect that open.
 */
#include "platform/os/posix/SharedFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/core/runtime/Exceptions.h"

namespace platform::posix {

namespace {

constexpr int kMaxLinks = 40;
// A name that keeps turning into a link between the look and the open is someone's game.
constexpr int kOpenAttempts = 8;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The target of the link open as `link` (O_PATH); 0 or the errno.
int ReadLinkOf(int link, std::size_t size, std::string& to) {
  // The spare byte reveals truncation, which readlinkat does not report: for size 5 the buffer
  // holds 6, and 6 bytes back mean the target may be longer.
  to.assign(size + 1, '\0');
  // The empty name reads the link already held open, so the link that was judged is the one read.
  const ssize_t n = ::readlinkat(link, "", to.data(), to.size());
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) >= to.size()) return ENAMETOOLONG;
  to.resize(static_cast<std::size_t>(n));
  // Callers use to.front(), so an empty target must not come back as success.
  return to.empty() ? ENOENT : 0;
}

// The path's components, "." and empty ones left out.
std::vector<std::string> ComponentsOf(const std::string& path) {
  // ".." stays in, since only the system can resolve it correctly against the folder open at that
  // point: "/a//./../b" gives "a", "..", "b".
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    begin = end + 1;
  }
  return parts;
}

}  // namespace

int OpenFolderByRule(const std::string& path, UniqueFd& folder, struct stat& info) {
  UniqueFd at(
      ::open(!path.empty() && path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.IsOpen()) return errno;
  std::vector<std::string> parts = ComponentsOf(path);
  std::reverse(parts.begin(), parts.end());  // the next component last
  int links = 0;
  while (!parts.empty()) {
    const std::string name = std::move(parts.back());
    parts.pop_back();
    struct stat here {};
    if (::fstat(at.Get(), &here) != 0) return errno;
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so its owner can be checked
    // before it is followed.
    UniqueFd entry(::openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.IsOpen()) return errno;
    struct stat entryInfo {};
    if (::fstat(entry.Get(), &entryInfo) != 0) return errno;
    if (S_ISDIR(entryInfo.st_mode)) {
      at = std::move(entry);
      continue;
    }
    if (!S_ISLNK(entryInfo.st_mode)) return ENOTDIR;
    if (++links > kMaxLinks) return ELOOP;
    if (!MayUse(here, entryInfo)) return kForeignLink;
    std::string to;
    const auto size = static_cast<std::size_t>(entryInfo.st_size > 0 ? entryInfo.st_size : 255);
    if (int error = ReadLinkOf(entry.Get(), size, to)) return error;
    std::vector<std::string> more = ComponentsOf(to);
    // For "a/l/c" with l pointing to "x/y", parts is {c} here and becomes {c, y, x}, so x comes
    // next. A relative target continues from `at`, still the folder holding the link.
    parts.insert(parts.end(), more.rbegin(), more.rend());
    if (to.front() == '/') {
      at = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!at.IsOpen()) return errno;
    }
  }
  if (::fstat(at.Get(), &info) != 0) return errno;
  folder = std::move(at);
  return 0;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() noexcept {
  return std::exchange(fd_, -1);
}

void UniqueFd::Reset() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool IsSharedFolder(const struct stat& folder) noexcept {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// In a folder of mode 1777 owned by uid 0, a process with effective uid 1000 may use what uids 0
// and 1000 own, but not what 1001 owns.
bool MayUse(const struct stat& folder, const struct stat& info) noexcept {
  return !IsSharedFolder(folder) || info.st_uid == ::geteuid() || info.st_uid == folder.st_uid;
}

int ResolveLinks(const std::string& path, ResolvedName& resolved) {
  std::string current = path;
  for (int links = 0;; ++links) {
    ResolvedName next;
    next.path = current;
    next.name = NameOf(current);
    // An empty path or one ending in "/" has no last component to open.
    if (next.name.empty()) return EISDIR;
    if (int error = OpenFolderByRule(FolderOf(current), next.folder, next.folderInfo)) {
      return error;
    }
    UniqueFd entry(::openat(next.folder.Get(), next.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!entry.IsOpen() && errno != ENOENT) return errno;
    if (entry.IsOpen() && ::fstat(entry.Get(), &info) != 0) return errno;
    // A missing name also counts as resolved, so that OpenByRule can create it with O_CREAT.
    if (!entry.IsOpen() || !S_ISLNK(info.st_mode)) {
      resolved = std::move(next);
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    if (!MayUse(next.folderInfo, info)) return kForeignLink;
    std::string to;
    const auto size = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255);
    if (int error = ReadLinkOf(entry.Get(), size, to)) return error;
    // "/d/l" pointing to "../f" becomes "/d/../f", which the next round resolves from the start.
    current = to.front() == '/' ? to : FolderOf(current) + "/" + to;
  }
}

int OpenByRule(const std::string& path, int flags, int& error) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    ResolvedName resolved;
    if ((error = ResolveLinks(path, resolved)) != 0) return -1;
    // O_TRUNC is held back because it would empty the file before its owner is known. O_NONBLOCK
    // stays set on the returned descriptor.
    const int fd = ::openat(resolved.folder.Get(), resolved.name.c_str(),
                            (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      // ELOOP: a link took the name's place meanwhile; it is judged as any other.
      if (errno == EINTR || errno == ELOOP) continue;
      error = errno;
      return -1;
    }
    // Closes the descriptor on the error returns below; Release hands it to the caller on success.
    UniqueFd file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      error = errno;
      return -1;
    }
    if (!S_ISDIR(info.st_mode) && !MayUse(resolved.folderInfo, info)) {
      error = kForeignFile;
      return -1;
    }
    if ((flags & O_TRUNC) != 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
      error = errno;
      return -1;
    }
    error = 0;
    return file.Release();
  }
  error = ELOOP;
  return -1;
}

}  // namespace platform::posix
