#include "platform/core/BulkBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/core/Exceptions.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Fresh memory touched in 2 MiB pieces costs a fraction of touching it in 4 KiB pages.
void AdviseLargePages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < 2 * kLargePage) return;
  auto first = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = (first + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t end = (first + bytes) & ~(kLargePage - 1);
  if (end > begin) {
    // Only a hint: where large pages are off the call fails and nothing changes.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
}

}  // namespace

BulkBuffer::~BulkBuffer() {
  Release();
}

BulkBuffer::BulkBuffer(BulkBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

BulkBuffer& BulkBuffer::operator=(BulkBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void BulkBuffer::Resize(std::size_t bytes) {
  if (bytes == capacity_) return;
  if (bytes == 0) {
    Release();
    return;
  }
  // realloc moves the pages of a large block rather than copying them.
  void* grown = std::realloc(data_, bytes);
  if (grown == nullptr) throw EOutOfMemory();
  data_ = static_cast<char*>(grown);
  capacity_ = bytes;
  AdviseLargePages(data_, capacity_);
}

void BulkBuffer::Release() noexcept {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace platform
