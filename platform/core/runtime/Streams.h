#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/runtime/FileDescriptor.h"

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A sequence of bytes with a position.
class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to `count` bytes at the position and returns how many it read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes `count` bytes at the position and returns how many it wrote.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Moves the position and returns the new one.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Read and Write that raise Exception when fewer bytes moved than asked for.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);

 protected:
  TStream() = default;
  TStream(const TStream&) = default;
  TStream& operator=(const TStream&) = default;
};

// A stream held in memory. Seeking past the end is allowed; writing there fills the gap with
// NUL bytes.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetSize(std::int64_t size);

  std::string_view Bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
};

// A stream on an operating-system file; every failure raises EInOutError.
class TFileStream : public TStream {
 public:
  enum class TMode {
    fmCreate,     // create, or truncate an existing file; read and write
    fmOpenRead,   // an existing file, read only
    fmOpenWrite,  // an existing file, write only
  };

  TFileStream(const std::string& path, TMode mode);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return file_.SizeOnDisk(); }

  // Closes and raises on failure; the destructor closes without raising.
  void Close() { file_.Close(); }

 private:
  FileDescriptor file_;
};

}  // namespace platform
