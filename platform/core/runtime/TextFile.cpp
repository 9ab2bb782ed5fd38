#include "platform/core/runtime/TextFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/runtime/Exceptions.h"

namespace platform {

namespace {
constexpr const char* kOpenFailed = "ファイルを開けません";
constexpr const char* kBusy = "ファイルは開かれています";
}  // namespace

TextFile::~TextFile() {
  if (mode_ == Mode::Output) {
    if (replacement_ || oldLength_ >= 0) {
      // Output that never reached Close is incomplete.
      RestoreOldQuietly();
    } else {
      try {
        Flush();
        if (inPlace_) file_.Truncate(file_.Seek(0, SEEK_CUR));
      } catch (const EInOutError&) {
        // Closing on an error path must not raise; the first failure is already on its way.
      }
    }
  }
  file_.CloseQuietly();
}

void TextFile::Assign(std::string path) {
  if (IsOpen()) throw EInOutError(EBUSY, path_, kBusy);
  path_ = std::move(path);
}

void TextFile::Rewrite(OnFailure onFailure, std::int64_t newSize) {
  if (IsOpen()) throw EInOutError(EBUSY, path_, kBusy);
  changedForGood_ = false;
  inPlace_ = false;
  if (onFailure == OnFailure::KeepWritten) {
    OpenForOutput(O_WRONLY | O_CREAT | O_TRUNC);
    return;
  }
  std::string target;
  if (int error = FinalPathOf(path_, target)) throw EInOutError(error, path_, kOpenFailed);
  PathStatus old;
  if (int error = StatusOf(target, old)) throw EInOutError(error, path_, kOpenFailed);
  if (old.exists && !old.regular) {
    OpenForOutput(O_WRONLY | O_CREAT | O_TRUNC);
    return;
  }
  OpenReplacement(target, old.exists ? &old : nullptr, newSize);
}

FileDescriptor TextFile::OpenHeld(const std::string& path, int flags) {
  using Clock = std::chrono::steady_clock;
  // One wait for the other writer, whether the system keeps it out at the open or at the hold.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kBusyWaitMs);
  const auto left = [&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(ms, 0));
  };
  constexpr int kReplacedAgain = 3;
  for (int attempt = 0;; ++attempt) {
    FileDescriptor file;
    for (;;) {
      try {
        file = FileDescriptor::Open(path, flags);
        break;
      } catch (const EInOutError& error) {
        if (error.ErrorCode() != EBUSY || left() == 0) throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
    }
    file.HoldForWriting(left());
    if (attempt == kReplacedAgain || file.NamedBy(path)) return file;
  }
}

void TextFile::OpenReplacement(const std::string& target, const PathStatus* old,
                               std::int64_t newSize) {
  if (old) {
    // The replacement is made through the folder, so the file's own permission is checked
    // here: whoever may not write the file may not replace it either.
    if (!old->anyWriteBit) throw EInOutError(EACCES, path_, kOpenFailed);
    if (!MayWrite(target)) {
      throw EInOutError(errno, path_, kOpenFailed);
    }
    // Held until the new content has taken its place: a writer that waits for it then finds
    // the new file. Where a held file would keep out its own replacement, another writer is
    // still waited for (and reported busy) as everywhere, and the file let go.
    held_ = OpenHeld(target, O_WRONLY);
    if (!FileDescriptor::HeldAcrossReplacement()) held_.CloseQuietly();
  }
  try {
    replacement_ = std::make_unique<ReplacementFile>(target, old);
  } catch (const EInOutError& error) {
    // A folder that takes no new file does not stop the user's own writable file.
    if (!old || (error.ErrorCode() != EACCES && error.ErrorCode() != EPERM)) {
      held_.CloseQuietly();
      throw;
    }
    file_ = held_.IsOpen() ? std::move(held_) : OpenHeld(target, O_WRONLY);
    mode_ = Mode::Output;
    begin_ = end_ = 0;
    try {
      if (newSize < 0) {
        changedForGood_ = true;
        file_.Truncate(0);
        return;
      }
      // Over the old bytes from the start, and cut at Close: only the room for the new ones is
      // needed, and the old file stays whole until the first write.
      file_.Reserve(newSize);
    } catch (...) {
      file_.CloseQuietly();
      mode_ = Mode::Closed;
      throw;
    }
    inPlace_ = true;
    return;
  }
  mode_ = Mode::Output;
  begin_ = end_ = 0;
}

void TextFile::Append(OnFailure onFailure) {
  if (IsOpen()) throw EInOutError(EBUSY, path_, kBusy);
  changedForGood_ = false;
  // The end-of-file marks can only be looked for where the file may be read.
  PathStatus status;
  const bool readable = StatusOf(path_, status) == 0 && status.regular && MayRead(path_);
  OpenForOutput(readable ? O_RDWR | O_APPEND : O_WRONLY | O_APPEND);
  try {
    if (!file_.IsRegularFile()) return;  // a pipe or a device: no end to seek
    const std::int64_t size = file_.SizeOnDisk();
    const std::int64_t keep = readable ? LengthWithoutTrailingEndMarks() : size;
    if (onFailure == OnFailure::RestoreOld) {
      oldLength_ = size;
      removedMarks_ = size - keep;
    }
    if (keep < size) {
      changedForGood_ = onFailure == OnFailure::KeepWritten;
      file_.Truncate(keep);
    }
    file_.Seek(0, SEEK_END);
  } catch (...) {
    RestoreOldQuietly();
    file_.CloseQuietly();
    mode_ = Mode::Closed;
    throw;
  }
}

void TextFile::Reset() {
  if (IsOpen()) throw EInOutError(EBUSY, path_, kBusy);
  file_ = FileDescriptor::Open(path_, O_RDONLY);
  mode_ = Mode::Input;
  begin_ = end_ = 0;
  atPhysicalEnd_ = false;
}

void TextFile::OpenForOutput(int flags) {
  if (IsOpen()) throw EInOutError(EBUSY, path_, kBusy);
  // A file without any write bit is read-only, whoever runs us: root would otherwise write
  // (and truncate) it. Checked before opening, since opening may already truncate.
  PathStatus status;
  if (StatusOf(path_, status) == 0 && status.regular && !status.anyWriteBit) {
    throw EInOutError(EACCES, path_, kOpenFailed);
  }
  // Truncated only once held: another writer may still be busy with the file.
  file_ = OpenHeld(path_, flags & ~O_TRUNC);
  mode_ = Mode::Output;
  begin_ = end_ = 0;
  if ((flags & O_TRUNC) == 0) return;
  changedForGood_ = true;
  try {
    if (file_.IsRegularFile()) file_.Truncate(0);
  } catch (...) {
    file_.CloseQuietly();
    mode_ = Mode::Closed;
    throw;
  }
}

// Only a run of 0x1A bytes at the very end is an end-of-file mark. A 0x1A followed by other
// bytes is data and stays, however close to the end it lies.
std::int64_t TextFile::LengthWithoutTrailingEndMarks() {
  std::int64_t keep = file_.SizeOnDisk();
  while (keep > 0) {
    std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(keep, kBufferSize));
    std::size_t got = file_.ReadAt(buffer_.data(), chunk, keep - static_cast<std::int64_t>(chunk));
    if (got != chunk) return file_.SizeOnDisk();  // the file shrank meanwhile; leave it alone
    std::size_t marks = 0;
    while (marks < chunk && buffer_[chunk - 1 - marks] == kEndOfFileMark) ++marks;
    keep -= static_cast<std::int64_t>(marks);
    if (marks < chunk) break;
  }
  return keep;
}

void TextFile::RestoreOldQuietly() noexcept {
  // Dropping the replacement removes the new content; the old file was never touched.
  replacement_.reset();
  if (oldLength_ >= 0 && file_.IsOpen()) {
    try {
      const std::int64_t keep = oldLength_ - removedMarks_;
      file_.Truncate(keep);
      if (removedMarks_ > 0) {
        const std::string marks(static_cast<std::size_t>(removedMarks_), kEndOfFileMark);
        file_.WriteAllAt(marks.data(), marks.size(), keep);
      }
    } catch (const EInOutError&) {
      // The failure that brought us here is the one to report.
    }
  }
  oldLength_ = -1;
  removedMarks_ = 0;
  held_.CloseQuietly();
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
    Output(bytes.data(), whole);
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
  Output(buffer_.data(), pending);
}

void TextFile::Output(const char* bytes, std::size_t count) {
  if (!replacement_ && oldLength_ < 0) changedForGood_ = true;
  try {
    Out().WriteAll(bytes, count);
  } catch (const EInOutError&) {
    if (replacement_ || oldLength_ >= 0) {
      // All or nothing: the old file is back, and nothing more may be added to it.
      RestoreOldQuietly();
      file_.CloseQuietly();
      mode_ = Mode::Closed;
    }
    throw;
  }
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
  std::int64_t size = Out().SizeOnDisk();
  return mode_ == Mode::Output ? size + static_cast<std::int64_t>(end_) : size;
}

void TextFile::Close() {
  if (!IsOpen()) return;
  Mode mode = mode_;
  if (mode == Mode::Output) {
    try {
      Flush();
      if (replacement_) {
        replacement_->Commit();
        replacement_.reset();
        held_.CloseQuietly();
      } else if (oldLength_ >= 0) {
        // A failure to put the bytes on the disk still finds the file open and restorable.
        file_.Sync();
      } else if (inPlace_) {
        inPlace_ = false;
        file_.Truncate(file_.Seek(0, SEEK_CUR));
      }
    } catch (...) {
      RestoreOldQuietly();
      file_.CloseQuietly();
      mode_ = Mode::Closed;
      inPlace_ = false;
      throw;
    }
    oldLength_ = -1;
  }
  mode_ = Mode::Closed;
  file_.Close();
}

void TextFile::Require(Mode mode) const {
  if (mode_ == mode) return;
  const char* what = mode == Mode::Input ? "ファイルが読み込み用に開かれていません"
                                         : "ファイルが書き込み用に開かれていません";
  throw EInOutError(EBADF, path_, what);
}

}  // namespace platform
