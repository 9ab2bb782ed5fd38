#include "platform/core/runtime/BulkBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

char ValueAt(std::size_t position) {
  return static_cast<char>((position * 7919) >> 12);
}

// Marks every 4096th byte and the last byte of [from, to).
void Mark(platform::BulkBuffer& buffer, std::size_t from, std::size_t to) {
  for (std::size_t i = (from + 4095) / 4096 * 4096; i < to; i += 4096)
    buffer.Data()[i] = ValueAt(i);
  buffer.Data()[to - 1] = ValueAt(to - 1);
}

// Whether the marks of every 4096th byte below `to` are still there, and the mark of the byte
// `last` when one is given.
bool HoldsMarks(const platform::BulkBuffer& buffer, std::size_t to, std::size_t last = 0) {
  for (std::size_t i = 0; i < to; i += 4096) {
    if (buffer.Data()[i] != ValueAt(i)) return false;
  }
  return last == 0 || buffer.Data()[last] == ValueAt(last);
}

// Small blocks come from the C library, large ones are mapped; the contents must survive every
// change of size and every move between the two, and growth of a mapped block by many steps
// (where it lies, or moved elsewhere) as well.
TEST(BulkBufferTest, KeepsItsContentsAcrossEveryResize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  platform::BulkBuffer buffer;
  EXPECT_EQ(buffer.Data(), nullptr);
  std::size_t filled = 0;
  for (std::size_t size : {std::size_t{100}, 512 * kMiB / 1024, kMiB, 3 * kMiB, 5 * kMiB + 7,
                           9 * kMiB, 16 * kMiB, 40 * kMiB}) {
    buffer.Resize(size);
    ASSERT_EQ(buffer.Capacity(), size);
    ASSERT_TRUE(HoldsMarks(buffer, filled, filled == 0 ? 0 : filled - 1)) << size;
    Mark(buffer, filled, size);
    filled = size;
  }
  platform::BulkBuffer other(std::move(buffer));
  EXPECT_EQ(buffer.Capacity(), 0u);
  for (std::size_t size : {33 * kMiB, 2 * kMiB, kMiB + 1, 4096 * std::size_t{2}, std::size_t{1}}) {
    other.Resize(size);
    ASSERT_EQ(other.Capacity(), size);
    ASSERT_TRUE(HoldsMarks(other, size)) << size;
  }
  other.Resize(0);
  EXPECT_EQ(other.Data(), nullptr);
}

TEST(BulkBufferTest, CapacityForLargePagesNeverShrinksARequest) {
  for (std::size_t bytes :
       {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20, (std::size_t{2} << 20) - 4096,
        (std::size_t{2} << 20) - 4095, std::size_t{300} << 20}) {
    EXPECT_GE(platform::LargePageCapacity(bytes), bytes);
  }
}

}  // namespace
