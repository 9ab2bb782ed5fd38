#include "platform/core/runtime/IncomingText.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/core/runtime/BulkBuffer.h"
#include "platform/core/runtime/Exceptions.h"

namespace platform {

void IncomingText::Expect(std::size_t bytes) noexcept {
  if (ended_) return;
  // An announcement beyond what any memory holds would only fail; the pieces still come.
  if (bytes > text_.max_size() - text_.size()) return;
  try {
    Reserve(text_.size() + bytes);
  } catch (const EOutOfMemory&) {
    // Growing piece by piece still works.
  }
}

void IncomingText::Append(std::string_view piece) {
  if (ended_ || piece.empty()) return;
  if (const void* nul = keepNul_ ? nullptr : std::memchr(piece.data(), '\0', piece.size())) {
    piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
    ended_ = true;
  }
  if (piece.size() > text_.capacity() - text_.size()) {
    Reserve(std::max(text_.size() + piece.size(), text_.capacity() + text_.capacity() / 2));
  }
  text_.append(piece);
}

std::string IncomingText::Take() noexcept {
  ended_ = false;
  return std::exchange(text_, std::string());
}

// A new block is advised for large pages before anything is copied into it, which the
// standard string's own growth would not allow.
void IncomingText::Reserve(std::size_t bytes) {
  if (bytes <= text_.capacity()) return;
  try {
    std::string grown;
    grown.reserve(LargePageCapacity(bytes));
    AdviseLargePages(grown.data(), grown.capacity());
    grown.append(text_);
    text_.swap(grown);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

}  // namespace platform
