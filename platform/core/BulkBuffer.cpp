#include "platform/core/BulkBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/core/Exceptions.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}  // namespace

// Fresh memory touched in 2 MiB pieces costs a fraction of touching it in 4 KiB pages. The
// advice covers whole small pages around the block: advising only its large-page-aligned middle
// would split the mapping, and a split mapping can no longer be moved by realloc, only copied.
void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (data == nullptr || bytes < 2 * kLargePage) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = first & ~(page - 1);
  std::uintptr_t end = (first + bytes + page - 1) & ~(page - 1);
  // Only a hint: where large pages are off the call fails and nothing changes.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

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
