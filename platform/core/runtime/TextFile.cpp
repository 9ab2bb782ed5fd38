#include "platform/core/runtime/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/runtime/Exceptions.h"

namespace platform {

TextFile::~TextFile() {
  if (mode_ == Mode::Output) {
    try {
      Flush();
    } catch (const EInOutError&) {
      // Closing on an error path must not raise; the first failure is already on its way.
    }
  }
  file_.CloseQuietly();
}

void TextFile::Assign(std::string path) {
  if (IsOpen()) throw EInOutError(EBUSY, path_, "ファイルは開かれています");
  path_ = std::move(path);
}

void TextFile::Rewrite() {
  OpenForOutput(O_WRONLY | O_CREAT | O_TRUNC);
}

void TextFile::Append() {
  OpenForOutput(O_RDWR);
  try {
    RemoveTrailingEndMarks();
    file_.Seek(0, SEEK_END);
  } catch (...) {
    file_.CloseQuietly();
    mode_ = Mode::Closed;
    throw;
  }
}

void TextFile::Reset() {
  if (IsOpen()) throw EInOutError(EBUSY, path_, "ファイルは開かれています");
  file_ = FileDescriptor::Open(path_, O_RDONLY);
  mode_ = Mode::Input;
  begin_ = end_ = 0;
  atPhysicalEnd_ = false;
}

void TextFile::OpenForOutput(int flags) {
  if (IsOpen()) throw EInOutError(EBUSY, path_, "ファイルは開かれています");
  // A file without any write bit is read-only, whoever runs us: root would otherwise write
  // (and truncate) it. Checked before opening, since opening may already truncate.
  struct stat status {};
  if (::stat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      (status.st_mode & 0222) == 0) {
    throw EInOutError(EACCES, path_, "ファイルを開けません");
  }
  file_ = FileDescriptor::Open(path_, flags);
  mode_ = Mode::Output;
  begin_ = end_ = 0;
}

// Only a run of 0x1A bytes at the very end is an end-of-file mark. A 0x1A followed by other
// bytes is data and stays, however close to the end it lies.
void TextFile::RemoveTrailingEndMarks() {
  if (!file_.IsRegularFile()) return;
  std::int64_t size = file_.SizeOnDisk();
  std::int64_t keep = size;
  while (keep > 0) {
    std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(keep, kBufferSize));
    std::size_t got = file_.ReadAt(buffer_.data(), chunk, keep - static_cast<std::int64_t>(chunk));
    if (got != chunk) break;  // the file shrank meanwhile; leave it alone
    std::size_t marks = 0;
    while (marks < chunk && buffer_[chunk - 1 - marks] == kEndOfFileMark) ++marks;
    keep -= static_cast<std::int64_t>(marks);
    if (marks < chunk) break;
  }
  if (keep < size) file_.Truncate(keep);
}

void TextFile::WriteSlowly(std::string_view bytes) {
  Require(Mode::Output);
  if (bytes.empty()) return;
  if (bytes.size() <= kBufferSize - end_) {
    std::memcpy(buffer_.data() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
    return;
  }
  std::size_t room = kBufferSize - end_;
  std::memcpy(buffer_.data() + end_, bytes.data(), room);
  end_ = kBufferSize;
  bytes.remove_prefix(room);
  Flush();
  if (bytes.size() >= kBufferSize) {
    // Large pieces go straight to the file, in whole buffers, so the output keeps its order.
    std::size_t whole = bytes.size() - bytes.size() % kBufferSize;
    file_.WriteAll(bytes.data(), whole);
    bytes.remove_prefix(whole);
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  end_ = bytes.size();
}

void TextFile::WriteCrLfSlowly() {
  Require(Mode::Output);
  if (kBufferSize - end_ < 2) Flush();
  buffer_[end_++] = '\r';
  buffer_[end_++] = '\n';
}

void TextFile::Flush() {
  if (end_ == 0) return;
  std::size_t pending = end_;
  // What could not be written is dropped, so a failing file does not fail again on close.
  end_ = 0;
  file_.WriteAll(buffer_.data(), pending);
}

bool TextFile::Fill() {
  if (begin_ < end_) return true;
  if (atPhysicalEnd_) return false;
  begin_ = 0;
  end_ = file_.ReadSome(buffer_.data(), kBufferSize);
  if (end_ == 0) atPhysicalEnd_ = true;
  return end_ > 0;
}

bool TextFile::Eof() {
  Require(Mode::Input);
  return !Fill() || buffer_[begin_] == kEndOfFileMark;
}

void TextFile::ReadLine(std::string& line) {
  Require(Mode::Input);
  line.clear();
  while (Fill()) {
    const char* first = buffer_.data() + begin_;
    const char* last = buffer_.data() + end_;
    const char* stop =
        std::find_if(first, last, [](char c) { return c == '\r' || c == kEndOfFileMark; });
    line.append(first, stop);
    begin_ += static_cast<std::size_t>(stop - first);
    if (stop == last) continue;
    if (*stop == kEndOfFileMark) return;  // the mark stays: it ends the data
    ++begin_;                             // the CR
    if (Fill() && buffer_[begin_] == '\n') ++begin_;
    return;
  }
}

std::int64_t TextFile::FileSize() {
  if (!IsOpen()) throw EInOutError(EBADF, path_, "ファイルが開かれていません");
  std::int64_t size = file_.SizeOnDisk();
  return mode_ == Mode::Output ? size + static_cast<std::int64_t>(end_) : size;
}

void TextFile::Close() {
  if (!IsOpen()) return;
  Mode mode = mode_;
  mode_ = Mode::Closed;
  if (mode == Mode::Output) {
    try {
      Flush();
    } catch (...) {
      file_.CloseQuietly();
      throw;
    }
  }
  file_.Close();
}

void TextFile::Require(Mode mode) const {
  if (mode_ == mode) return;
  const char* what = mode == Mode::Input ? "ファイルが読み込み用に開かれていません"
                                         : "ファイルが書き込み用に開かれていません";
  throw EInOutError(EBADF, path_, what);
}

}  // namespace platform
