#include "platform/core/runtime/BulkBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/core/runtime/Exceptions.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define QN_OWN_MAPPINGS 1
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif
#if !defined(MADV_COLLAPSE)
#define MADV_COLLAPSE 25  // Linux 6.1; older kernels refuse it, which is harmless
#endif
#endif

namespace platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// From this size on a block is made of large pages: rounding up costs at most as much memory
// again as the block, and saves hundreds of small pages.
constexpr std::size_t kLargeBlock = kLargePage / 2;

std::size_t RoundUp(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}

#if QN_OWN_MAPPINGS
// A fresh mapping of `length` bytes (a multiple of the large page) on a large-page boundary,
// so that all of it can be large pages; nullptr when there is no room.
char* MapAligned(std::size_t length) {
  std::size_t span = length + kLargePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto first = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = RoundUp(first, kLargePage);
  if (aligned > first) ::munmap(raw, aligned - first);
  std::uintptr_t tail = aligned + length;
  if (first + span > tail) ::munmap(reinterpret_cast<void*>(tail), first + span - tail);
  auto* block = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
  ::madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}
#endif

}  // namespace

std::size_t LargePageCapacity(std::size_t bytes) noexcept {
  // The C library places a large block in a mapping of its own, one small page longer than
  // asked for; a mapping of whole large pages is then laid on a large-page boundary. Rounding
  // up is worth it only where it adds little memory.
  constexpr std::size_t kBookkeeping = 4096;
  if (bytes < kLargeBlock) return bytes;
  std::size_t rounded = RoundUp(bytes + kBookkeeping, kLargePage) - kBookkeeping;
  return rounded - bytes <= bytes / 8 ? rounded : bytes;
}

// The advice covers the small pages around the block too: advising only its large-page-aligned
// middle would split the mapping, and a split mapping can no longer be moved, only copied.
void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if QN_OWN_MAPPINGS && defined(MADV_HUGEPAGE)
  if (data == nullptr || bytes < kLargeBlock) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = first & ~(page - 1);
  std::uintptr_t end = (first + bytes + page - 1) & ~(page - 1);
  // Only hints: where large pages are off the calls fail and nothing changes.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_COLLAPSE)
  // The allocator has already written its bookkeeping into the first large page, which made
  // that one of small pages; turn it into a large page before the owner fills it.
  std::uintptr_t head = begin & ~(kLargePage - 1);
  if (head == begin && end - begin >= kLargePage) {
    ::madvise(reinterpret_cast<void*>(head), kLargePage, MADV_COLLAPSE);
  }
#endif
#endif
}

void PrepareForWriting(void* data, std::size_t bytes) noexcept {
  AdviseLargePages(data, bytes);
#if QN_OWN_MAPPINGS
  // Setting up all pages in one call costs about half as much as a fault for each of them.
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  std::uintptr_t end = (first + bytes) & ~(page - 1);
  if (data != nullptr && end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#endif
}

BulkBuffer::~BulkBuffer() {
  Release();
}

BulkBuffer::BulkBuffer(BulkBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mappedLength_(std::exchange(other.mappedLength_, 0)) {}

BulkBuffer& BulkBuffer::operator=(BulkBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mappedLength_ = std::exchange(other.mappedLength_, 0);
  }
  return *this;
}

void BulkBuffer::Resize(std::size_t bytes) {
  if (bytes == capacity_) return;
  if (bytes == 0) {
    Release();
    return;
  }
#if QN_OWN_MAPPINGS
  if (bytes >= kLargeBlock || mappedLength_ != 0) {
    ResizeMapped(bytes);
    return;
  }
#endif
  void* grown = std::realloc(data_, bytes);
  if (grown == nullptr) throw EOutOfMemory();
  data_ = static_cast<char*>(grown);
  capacity_ = bytes;
}

void BulkBuffer::ResizeMapped([[maybe_unused]] std::size_t bytes) {
#if QN_OWN_MAPPINGS
  if (bytes < kLargeBlock) {
    // Small again: back to the C library.
    void* small = std::malloc(bytes);
    if (small == nullptr) throw EOutOfMemory();
    std::memcpy(small, data_, bytes);
    ::munmap(data_, mappedLength_);
    data_ = static_cast<char*>(small);
    capacity_ = bytes;
    mappedLength_ = 0;
    return;
  }
  std::size_t length = RoundUp(bytes, kLargePage);
  if (length == mappedLength_) {
    capacity_ = bytes;
    return;
  }
  if (mappedLength_ != 0 && ::mremap(data_, mappedLength_, length, 0) != MAP_FAILED) {
    // Shrunk, or grown where it lies.
    mappedLength_ = length;
    capacity_ = bytes;
    return;
  }
  char* fresh = MapAligned(length);
  if (fresh == nullptr) throw EOutOfMemory();
  if (mappedLength_ != 0) {
    // The pages move to the new place without their bytes being copied.
    if (::mremap(data_, mappedLength_, length, MREMAP_MAYMOVE | MREMAP_FIXED, fresh) == fresh) {
      data_ = fresh;
      mappedLength_ = length;
      capacity_ = bytes;
      return;
    }
    // A failed move may have taken the new place already; copy into another one.
    ::munmap(fresh, length);
    fresh = MapAligned(length);
    if (fresh == nullptr) throw EOutOfMemory();
    std::memcpy(fresh, data_, std::min(capacity_, bytes));
    ::munmap(data_, mappedLength_);
  } else if (data_ != nullptr) {
    std::memcpy(fresh, data_, std::min(capacity_, bytes));
    std::free(data_);
  }
  data_ = fresh;
  mappedLength_ = length;
  capacity_ = bytes;
#endif
}

void BulkBuffer::Release() noexcept {
#if QN_OWN_MAPPINGS
  if (mappedLength_ != 0) {
    ::munmap(data_, mappedLength_);
  } else {
    std::free(data_);
  }
#else
  std::free(data_);
#endif
  data_ = nullptr;
  capacity_ = 0;
  mappedLength_ = 0;
}

}  // namespace platform
