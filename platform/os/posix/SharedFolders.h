#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::posix {

// The rule for folders that other users may write (group or others have the write bit: /tmp,
// a shared project folder). What another user put there could point our writes at any file we
// may write, or receive what we write, so there:
// - a symbolic link is followed only when it belongs to this user or to the folder's owner;
// - a file, pipe or device is used (opened, read, written, replaced) only when it belongs to
//   this user or to the folder's owner.
// Elsewhere links and files are used as the system allows. Every check is made on what was
// opened, never on a name that could change in between.

// An open descriptor, closed with the object.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Release() noexcept;
  void Reset() noexcept;

 private:
  int fd_ = -1;
};

// The last component of a path after its links: the folder it lies in, open, and its name
// there (which may name nothing yet).
struct ResolvedName {
  UniqueFd folder;  // O_PATH
  struct stat folderInfo {};
  std::string path;  // the final path, for names in messages and for the caller
  std::string name;  // the last component, without "/"
};

// Whether other users may write the folder.
bool IsSharedFolder(const struct stat& folder) noexcept;
// Whether an object with `info` in `folder` may be used by this process by the rule above.
bool MayUse(const struct stat& folder, const struct stat& info) noexcept;

// Opens the folder at `path` (O_PATH) component by component, each link on the way followed
// by the rule, as the system's own walk would follow it. Returns 0 with the folder and its
// status, or kForeignLink, ELOOP after 40 links, or the errno of a failure.
int OpenFolderByRule(const std::string& path, UniqueFd& folder, struct stat& info);

// Follows the links of the last component of `path` by the rule (a relative link from its own
// folder); the folders on the way are opened by OpenFolderByRule. Returns 0, kForeignLink for a
// link the rule does not follow, ELOOP after 40 links (in the last component), or the errno of
// a failure (the folder does not exist, say).
int ResolveLinks(const std::string& path, ResolvedName& resolved);

// open(2) of `path` by the rule, O_CLOEXEC and O_NONBLOCK added (a created file gets 0666 less
// the umask). A link that appears between the look and the open is looked at again. O_TRUNC
// truncates a regular file only once it is known to be one that may be used. Returns the
// descriptor and 0, or -1 and kForeignLink, kForeignFile or the errno of the failure.
int OpenByRule(const std::string& path, int flags, int& error);

}  // namespace platform::posix
