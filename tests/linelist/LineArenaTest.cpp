#include "linelist/LineArena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> LinesOf(const LineArena& arena) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < arena.Count(); ++i) lines.emplace_back(arena.Line(i));
  return lines;
}

// Offsets move from 4 to 8 bytes when the lines pass the narrow limit (4 GiB in use, 20 bytes
// here); every line must survive the move, whichever way it is reached.
TEST(LineArenaTest, OffsetsWidenWhenTheLinesPassTheLimit) {
  LineArena arena(20);
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    std::string line(i, static_cast<char>('a' + i));
    arena.Append(line);
    expected.push_back(line);
  }
  arena.AppendEmpty(2);
  expected.insert(expected.end(), 2, "");
  EXPECT_EQ(arena.TotalBytes(), 15u);
  EXPECT_EQ(LinesOf(arena), expected);

  arena.Append("0123456789");  // passes 20 bytes
  expected.push_back("0123456789");
  arena.Append("tail");
  expected.push_back("tail");
  EXPECT_EQ(LinesOf(arena), expected);

  arena.Truncate(3);
  expected.resize(3);
  arena.Append("after");
  expected.push_back("after");
  EXPECT_EQ(LinesOf(arena), expected);
}

TEST(LineArenaTest, SplittingInPlaceWidensToo) {
  LineArena arena(8);
  arena.Append("ab");
  LineArena::SplitArea area = arena.StartSplit("xxxxyyyyzzzz");
  ASSERT_EQ(area.start, 2u);
  for (std::size_t length : {4u, 4u, 4u}) {
    ASSERT_TRUE(arena.CommitSplitLine(area.generation, length));
  }
  arena.EndSplit();
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "xxxx", "yyyy", "zzzz"}));
}

TEST(LineArenaTest, AnyOtherChangeEndsTheSplit) {
  LineArena arena;
  LineArena::SplitArea area = arena.StartSplit("abcdef");
  ASSERT_TRUE(arena.CommitSplitLine(area.generation, 2));
  arena.Append("new");
  EXPECT_FALSE(arena.CommitSplitLine(area.generation, 2));
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "new"}));

  LineArena::SplitArea second = arena.StartSplit("ghij");
  EXPECT_FALSE(arena.CommitSplitLine(area.generation, 1)) << "an earlier split stays over";
  EXPECT_FALSE(arena.CommitSplitLine(second.generation, 5)) << "beyond the text";
  EXPECT_TRUE(arena.CommitSplitLine(second.generation, 4));
  arena.EndSplit();
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "new", "ghij"}));
}

}  // namespace
