#pragma once

#include <cstddef>

namespace platform {

// A raw, growable block of memory for large byte and slot arrays.
//
// With large texts the first touch of fresh memory costs far more than copying bytes, so this
// block never writes what its owner has not written, lets the C library move pages instead of
// copying them when a large block grows, and asks for large pages on big blocks.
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
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Asks for large pages on the part of [data, data + bytes) that whole large pages cover, before
// it is first written. Only a hint: nothing changes where large pages are not available.
void AdviseLargePages(void* data, std::size_t bytes) noexcept;

}  // namespace platform
