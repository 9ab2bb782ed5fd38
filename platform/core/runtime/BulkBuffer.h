#pragma once

#include <cstddef>

namespace platform {

// A raw, growable block of memory for large arrays.
//
// With large texts the first touch of fresh memory costs far more than copying bytes, and what
// it costs is mostly one page-table entry per page. So this block never writes what its owner
// has not written, and from 1 MiB on it consists of whole 2 MiB pages where the system offers
// them, which it moves rather than copies when the block grows.
class BulkBuffer {
 public:
  BulkBuffer() noexcept = default;
  ~BulkBuffer();
  BulkBuffer(BulkBuffer&& other) noexcept;
  BulkBuffer& operator=(BulkBuffer&& other) noexcept;
  BulkBuffer(const BulkBuffer&) = delete;
  BulkBuffer& operator=(const BulkBuffer&) = delete;

  char* Data() noexcept { return data_; }
  const char* Data() const noexcept { return data_; }
  std::size_t Capacity() const noexcept { return capacity_; }

  // Makes the block exactly `bytes` long and keeps its first min(old, new) bytes; the rest is
  // unspecified. 0 releases the memory. Raises EOutOfMemory and leaves the block unchanged.
  void Resize(std::size_t bytes);
  void Release() noexcept;

 private:
  void ResizeMapped(std::size_t bytes);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t mappedLength_ = 0;  // the length of its own mapping; 0 when the C library's
};

// For memory that another owner allocates (a std::string): a capacity of at least `bytes` with
// which the C library's block can lie on whole 2 MiB pages; `bytes` itself for small blocks.
std::size_t LargePageCapacity(std::size_t bytes) noexcept;

// Asks for 2 MiB pages for the block [data, data + bytes) before it is first written. Only a
// hint: nothing changes where such pages are not available.
void AdviseLargePages(void* data, std::size_t bytes) noexcept;

// For a block about to be written in full: AdviseLargePages, and all its pages set up at once.
void PrepareForWriting(void* data, std::size_t bytes) noexcept;

}  // namespace platform
