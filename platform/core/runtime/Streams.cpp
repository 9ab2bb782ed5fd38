/*
 * Implements byte streams over memory and over files. The base class builds its size query and its
 * all-or-raise transfers on the virtual Read, Write and Seek, so they work for either kind. The
 * memory stream keeps its own position, which may lie past the end of its bytes, while the file
 * stream passes each seek to its descriptor.
 */
#include "platform/core/runtime/Streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/runtime/Exceptions.h"

namespace platform {

std::int64_t TStream::Size() {
  std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
  std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  // Measuring moved the position to the end, so the saved one is put back.
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // On a short read the position has already moved and the buffer is partly filled when this
  // raises. A count of 0 never reaches Read.
  if (count != 0 && Read(buffer, count) != count) throw Exception("ストリームの読み込みエラー");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw Exception("ストリームの書き込みエラー");
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  auto size = static_cast<std::int64_t>(bytes_.size());
  // After a seek past the end, the subtraction below would be negative and turn into a huge
  // unsigned count.
  if (position_ >= size || count == 0) return 0;
  std::size_t available = static_cast<std::size_t>(size - position_);
  std::size_t n = std::min(count, available);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  auto start = static_cast<std::size_t>(position_);
  // Grows only when the write passes the end: with 3 bytes and position 5, writing 2 gives 7
  // bytes, of which the fourth and fifth are NUL.
  if (start + count > bytes_.size()) bytes_.resize(start + count);
  std::memcpy(bytes_.data() + start, buffer, count);
  position_ += static_cast<std::int64_t>(count);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                      : origin == TSeekOrigin::soCurrent ? position_
                                                         : static_cast<std::int64_t>(bytes_.size());
  std::int64_t target = base + offset;
  // Checked before position_ changes, so a refused seek leaves it as it was. Write relies on it
  // never being negative when it casts it to an unsigned type.
  if (target < 0) throw Exception("ストリームの位置が不正です");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw Exception("ストリームの大きさが不正です");
  bytes_.resize(static_cast<std::size_t>(size));
  // Shrinking from 10 bytes to 4 pulls position 8 back to 4; growing adds NUL bytes and leaves the
  // position alone.
  position_ = std::min(position_, size);
}

namespace {
int FlagsOf(TFileStream::TMode mode) {
  switch (mode) {
    case TFileStream::TMode::fmCreate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case TFileStream::TMode::fmOpenRead:
      return O_RDONLY;
    case TFileStream::TMode::fmOpenWrite:
      return O_WRONLY;
  }
  return O_RDONLY;
}

int WhenceOf(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      return SEEK_SET;
    case TSeekOrigin::soCurrent:
      return SEEK_CUR;
    case TSeekOrigin::soEnd:
      return SEEK_END;
  }
  return SEEK_SET;
}
}  // namespace

TFileStream::TFileStream(const std::string& path, TMode mode)
    : file_(FileDescriptor::Open(path, FlagsOf(mode))) {}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  // A regular file may hand over less than asked before its end; keep reading until it is full.
  auto* next = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    std::size_t got = file_.ReadSome(next + total, count - total);
    // Nothing more to read means the end of the file, so the total may fall short of count;
    // ReadBuffer turns that into an exception.
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  // WriteAll raises on failure, so returning means that all count bytes were written.
  file_.WriteAll(buffer, count);
  return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  return file_.Seek(offset, WhenceOf(origin));
}

}  // namespace platform
