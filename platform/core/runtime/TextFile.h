#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/runtime/FileDescriptor.h"

namespace platform {

// A text file read or written through an 8192-byte buffer.
//
// Output holds the file against the other writers of this program until it is closed (they may
// still read it): an open waits at most kBusyWaitMs while another writer holds it, then raises
// EBUSY. Appends always go to the file's end, whatever else writes it.
//
// Bind it to a path, open it with Rewrite, Append or Reset, and close it with Close, which raises
// when the last buffered bytes cannot be written or the system reports a failure. The destructor
// writes what is buffered and closes without raising, so an open file is closed on every way
// out. Every failure raises EInOutError naming the path and carrying errno. What another user put
// in a folder that others may write is neither followed nor used (FileDescriptor::Open).
//
// Reading follows the text-file line rule: a line ends at CR, and one LF directly after that CR
// belongs to the line end; a lone LF and NUL are ordinary bytes; the byte 0x1A (SUB) ends the
// data; a line has no length limit.
class TextFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  TextFile() = default;
  explicit TextFile(std::string path) : path_(std::move(path)) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Binds the file to a path; raises EInOutError (EBUSY) while the file is open.
  void Assign(std::string path);
  bool IsOpen() const noexcept { return mode_ != Mode::Closed; }

  // What a failed output leaves in the file.
  enum class OnFailure {
    KeepWritten,  // the bytes written so far
    // The file as it was before the output: an appended regular file is cut back to its old
    // length (its end-of-file marks restored), and a rewritten regular file is replaced only by
    // Close (ReplacementFile), so until then the old file stays. A failing Close and a
    // destructor that runs before Close both leave the old file. Where the folder cannot take
    // a new file but the file is writable, a rewrite writes in place: given the new size, it
    // first makes room for it on the disk and fails with the old file untouched when there is
    // none; what it then wrote stays. Other kinds of file (a pipe, a device) cannot be restored
    // and keep what was written.
    RestoreOld,
  };

  // Creates the file for writing, or truncates it to length 0 when it exists. A symbolic link
  // stays a link: the file it points to is written. `newSize`, when known (not negative), is
  // the number of bytes that will be written.
  void Rewrite(OnFailure onFailure = OnFailure::KeepWritten, std::int64_t newSize = -1);
  // Opens an existing file for writing at its end; only write access is needed. Where the file
  // can be read and positioned (a regular file that may be read), a run of end-of-file marks
  // (0x1A) that ends the file is removed first; no other byte is changed.
  void Append(OnFailure onFailure = OnFailure::KeepWritten);
  // Opens the file for reading from its start.
  void Reset();

  void Write(std::string_view bytes) {
    // An empty piece wraps round to a huge size here and takes the slow path, which skips it.
    if (mode_ == Mode::Output && bytes.size() - 1 < kBufferSize - end_) {
      CopyIntoBuffer(bytes);
      return;
    }
    WriteSlowly(bytes);
  }
  void WriteCrLf() {
    if (mode_ == Mode::Output && kBufferSize - end_ >= 2) {
      buffer_[end_++] = '\r';
      buffer_[end_++] = '\n';
      return;
    }
    WriteCrLfSlowly();
  }
  void WriteLine(std::string_view bytes) {
    Write(bytes);
    WriteCrLf();
  }

  // After a failed Rewrite, Append, Write or Close: true when the file is as it was before the
  // output was opened (it was never changed, or OnFailure::RestoreOld put it back).
  bool LeftAsItWas() const noexcept { return !changedForGood_; }

  // True when no further line can be read: the physical end of the file, or a 0x1A next.
  bool Eof();
  // Reads the next line into `line` (replacing its contents); at the end of the data the line
  // is empty and nothing is consumed.
  void ReadLine(std::string& line);

  // The file's size in bytes, the output still in the buffer included.
  std::int64_t FileSize();

  void Close();

 private:
  static constexpr char kEndOfFileMark = '\x1A';
  static constexpr int kBusyWaitMs = 2000;
  static constexpr int kBusyPollMs = 10;

  enum class Mode { Closed, Input, Output };

  // Short lines are the common case: they are copied here with a few overlapping moves that
  // stay inside the piece, rather than by a call per line.
  void CopyIntoBuffer(std::string_view bytes) {
    char* to = buffer_.data() + end_;
    const char* from = bytes.data();
    std::size_t n = bytes.size();
    if (n >= 8 && n <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
    end_ += n;
  }
  void WriteSlowly(std::string_view bytes);
  void WriteCrLfSlowly();
  void OpenForOutput(int flags);
  // Opens `path` and holds it against the other writers; when another writer replaced the file
  // while this one waited, the file that now has the name is opened instead.
  static FileDescriptor OpenHeld(const std::string& path, int flags);
  // Rewrite with OnFailure::RestoreOld of the regular (or missing) file at `target`.
  void OpenReplacement(const std::string& target, const PathStatus* old, std::int64_t newSize);
  // The length the file keeps once its trailing end-of-file marks are gone.
  std::int64_t LengthWithoutTrailingEndMarks();
  // Puts the file back as it was before the output began, as far as it can; never raises.
  void RestoreOldQuietly() noexcept;
  FileDescriptor& Out() noexcept { return replacement_ ? replacement_->File() : file_; }
  void Flush();
  // Writes to the file; with OnFailure::RestoreOld a failure restores and closes it.
  void Output(const char* bytes, std::size_t count);
  // Refills an exhausted input buffer; false at the physical end of the file.
  bool Fill();
  void Require(Mode mode) const;

  std::string path_;
  FileDescriptor file_;
  Mode mode_ = Mode::Closed;
  std::array<char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;  // input: next unread byte
  std::size_t end_ = 0;    // input: end of the valid bytes; output: bytes waiting to be written
  bool atPhysicalEnd_ = false;
  // Output with OnFailure::RestoreOld: the new content of a rewrite, or for an append the old
  // length and the end-of-file marks that were removed from its end.
  std::unique_ptr<ReplacementFile> replacement_;
  FileDescriptor held_;   // the old file, held while its replacement is written
  bool inPlace_ = false;  // a rewrite over the old bytes: cut to what was written at Close
  std::int64_t oldLength_ = -1;
  std::int64_t removedMarks_ = 0;
  bool changedForGood_ = false;  // the current output changed the file beyond restoring
};

}  // namespace platform
