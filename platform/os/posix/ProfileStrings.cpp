#include "platform/core/runtime/ProfileStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/FileDescriptor.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/os/posix/SharedFolders.h"

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view s) {
  std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// One line of the file, as offsets into its text, so that a rewrite can keep every other byte.
struct Line {
  enum class Kind { Section, Key, Other };  // Other: blank lines, comments, stray text
  Kind kind = Kind::Other;
  std::size_t begin = 0;       // first byte of the line
  std::size_t textEnd = 0;     // first byte of its line end (or the end of the file)
  std::size_t end = 0;         // first byte after its line end
  std::string_view name;       // section or key name without blanks around it
  std::size_t valueBegin = 0;  // key lines: where the value starts (blanks after "=" skipped)
};

void Classify(std::string_view text, Line& line) {
  std::string_view body = text.substr(line.begin, line.textEnd - line.begin);
  std::size_t first = body.find_first_not_of(kBlanks);
  if (first == std::string_view::npos || body[first] == ';') return;
  if (body[first] == '[') {
    std::size_t close = body.rfind(']');
    std::size_t nameEnd = close == std::string_view::npos ? body.size() : close;
    line.kind = Line::Kind::Section;
    line.name = TrimBlanks(body.substr(first + 1, nameEnd - first - 1));
    return;
  }
  std::size_t eq = body.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = Line::Kind::Key;
  line.name = TrimBlanks(body.substr(0, eq));
  std::size_t value = body.find_first_not_of(kBlanks, eq + 1);
  line.valueBegin = line.begin + (value == std::string_view::npos ? eq + 1 : value);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Editors may start a UTF-8 file with a byte-order mark; it belongs to no line.
std::size_t BomLength(std::string_view text) {
  return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = BomLength(text);
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    std::size_t stop = text.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      line.textEnd = line.end = text.size();
    } else {
      line.textEnd = stop;
      line.end = stop + 1;
      if (text[stop] == '\r' && line.end < text.size() && text[line.end] == '\n') ++line.end;
    }
    Classify(text, line);
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

// Index of the first header of the section, or lines.size().
std::size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::Kind::Section && SameName(lines[i].name, section)) return i;
  }
  return lines.size();
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string_view LineEndOf(std::string_view text) {
  std::size_t stop = text.find_first_of("\r\n");
  if (stop == std::string_view::npos) return "\r\n";
  if (text[stop] == '\n') return "\n";
  return (stop + 1 < text.size() && text[stop + 1] == '\n') ? "\r\n" : "\r";
}

// The whole text of a regular file; 0 or the errno of the failure.
int ReadWholeFile(const std::string& path, std::string& out) {
  // Non-blocking, so that a FIFO put in the file's place cannot stall the program; what other
  // users put in a folder they may write is not read (SharedFolders.h).
  int error = 0;
  int fd = posix::OpenByRule(path, O_RDONLY, error);
  if (fd < 0) return error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    out.clear();
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return error;
}

// The text with key set to value in the first section of that name.
std::string WithValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  std::vector<Line> lines = SplitLines(text);
  std::string_view eol = LineEndOf(text);
  std::string out;
  out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

  std::size_t header = FindSection(lines, section);
  if (header == lines.size()) {
    out.append(text);
    if (out.size() > BomLength(text) && out.back() != '\n' && out.back() != '\r') {
      out.append(eol);
    }
    out.append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(value).append(eol);
    return out;
  }

  std::size_t after = header;  // the line a new key follows: the section's last key line
  for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != Line::Kind::Section; ++i) {
    if (lines[i].kind != Line::Kind::Key) continue;
    if (SameName(lines[i].name, key)) {
      std::string_view kept = text.substr(0, lines[i].valueBegin);
      // Without a value no blank follows "=": a line without a value drops them when read, so
      // writing the same empty value again gives the same line.
      if (value.empty()) kept.remove_suffix(kept.size() - kept.find_last_not_of(kBlanks) - 1);
      out.append(kept);
      out.append(value);
      out.append(text.substr(lines[i].textEnd));
      return out;
    }
    after = i;
  }
  const Line& last = lines[after];
  out.append(text.substr(0, last.end));
  // The new line ends as the line before it: another end (a lone CR before an LF, say) could
  // join with the bytes that follow into one line end and swallow a line.
  std::string_view lineEnd = text.substr(last.textEnd, last.end - last.textEnd);
  if (lineEnd.empty()) {  // the file ended without a line end; nothing follows
    lineEnd = eol;
    out.append(eol);
  }
  out.append(key).append("=").append(value).append(lineEnd);
  out.append(text.substr(last.end));
  return out;
}

std::ptrdiff_t WriteToFd(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

ProfileWriteCall writeCall = &WriteToFd;

// The file's own rule for "read-only", which holds for every user, root included, plus the
// system's verdict for the user who runs the program.
int CheckWritable(const std::string& path, const struct stat& st, int accessMode) {
  if ((st.st_mode & 0222) == 0) return EACCES;
  if (::faccessat(AT_FDCWD, path.c_str(), accessMode, AT_EACCESS) != 0) return errno;
  return 0;
}

// Puts all of `bytes` at `offset` (-1: where the file stands) with `call`; 0 or the errno of
// the failure.
int WriteAllAt(int fd, std::string_view bytes, off_t offset, ProfileWriteCall call) {
  if (offset >= 0 && ::lseek(fd, offset, SEEK_SET) < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::ptrdiff_t n = call(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Rewrites the file itself, for a folder that takes no new file: truncate and write, then
// sync. A failure puts the old content back as far as the system lets it.
int WriteInPlace(const std::string& target, const std::string& content, const std::string& old) {
  int error = 0;
  int fd = posix::OpenByRule(target, O_WRONLY, error);
  if (fd < 0) return error;
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error == 0) error = WriteAllAt(fd, content, 0, writeCall);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0) {
    // The old bytes had room before; they get it back.
    if (::ftruncate(fd, 0) == 0 && WriteAllAt(fd, old, 0, &WriteToFd) == 0) ::fsync(fd);
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Replaces the file as a whole (ReplacementFile): a failure leaves the old file as it was.
int ReplaceFile(const std::string& target, const std::string& content, const struct stat* old) {
  PathStatus oldStatus;
  if (old) {
    oldStatus.exists = oldStatus.regular = oldStatus.anyWriteBit = true;
    oldStatus.mode = old->st_mode & 07777;
    oldStatus.owner = old->st_uid;
    oldStatus.group = old->st_gid;
  }
  try {
    RemoveStaleTemporaries(target);
    ReplacementFile replacement(target, old ? &oldStatus : nullptr);
    if (int error = WriteAllAt(replacement.File().Handle(), content, -1, writeCall)) return error;
    replacement.Commit();
    return 0;
  } catch (const EInOutError& error) {
    return error.ErrorCode();
  }
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

int WriteValue(std::string_view section, std::string_view key, std::string_view value,
               const std::string& path) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return EINVAL;

  // A link stays a link: the file it points to is the one written, also one yet to be made.
  std::string target;
  if (int error = FinalPathOf(path, target)) return error;

  // Refuses what another user put in a folder others may write.
  PathStatus status;
  if (int error = StatusOf(target, status)) return error;
  struct stat fileStat {};
  const bool exists = ::stat(target.c_str(), &fileStat) == 0;
  if (!exists && errno != ENOENT) return errno;
  std::string old;
  if (exists) {
    if (S_ISDIR(fileStat.st_mode)) return EISDIR;
    if (!S_ISREG(fileStat.st_mode)) return EINVAL;
    if (int error = CheckWritable(target, fileStat, W_OK)) return error;
    if (int error = ReadWholeFile(target, old)) return error;
  }
  std::string content = WithValue(old, section, key, value);
  if (exists && content == old) return 0;  // the folder is not even looked at

  std::string dir = ExtractFilePath(target);
  if (dir.empty()) dir.push_back('.');
  struct stat dirStat {};
  if (::stat(dir.c_str(), &dirStat) != 0) return errno;
  int folderError = CheckWritable(dir, dirStat, W_OK | X_OK);
  if (folderError == 0) {
    folderError = ReplaceFile(target, content, exists ? &fileStat : nullptr);
    if (folderError == 0) return 0;
    // Anything but a folder that refuses new files is the write's own failure.
    if (folderError != EACCES && folderError != EPERM) return folderError;
  }
  if (!exists) return folderError;
  return WriteInPlace(target, content, old);
}

}  // namespace

std::string ReadProfileValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t bufferSize,
                             const std::string& path) {
  std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
  std::string text;
  if (ReadWholeFile(path, text) == 0) {
    std::vector<Line> lines = SplitLines(text);
    std::size_t header = FindSection(lines, section);
    for (std::size_t i = header + 1; i < lines.size() && lines[i].kind != Line::Kind::Section;
         ++i) {
      const Line& line = lines[i];
      if (line.kind != Line::Kind::Key || !SameName(line.name, key)) continue;
      std::string_view raw(text.data() + line.valueBegin, line.textEnd - line.valueBegin);
      return std::string(Unquote(TrimBlanks(raw)).substr(0, room));
    }
  }
  return std::string(defaultValue.substr(0, room));
}

bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& path) {
  int error = WriteValue(section, key, value, path);
  if (error != 0) errno = error;
  return error == 0;
}

void SetProfileWriteCallForTesting(ProfileWriteCall call) {
  writeCall = call ? call : &WriteToFd;
}

}  // namespace platform
