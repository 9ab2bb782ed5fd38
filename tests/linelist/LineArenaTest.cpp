#include "linelist/LineArena.h"

#include <gtest/gtest.h>

#include <random>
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

// Split lines stay in the text as it came; turned into compact lines by a later change, they
// widen the offsets like any others.
TEST(LineArenaTest, SplitLinesBecomeCompactAndWiden) {
  LineArena arena(8);
  arena.Append("ab");
  arena.StartSplit("xxxx\nyyyy\r\nzzzz\r\n");
  EXPECT_EQ(arena.SplitNextLine(arena.Generation()), LineArena::Split::More);
  EXPECT_EQ(arena.SplitNextLine(arena.Generation()), LineArena::Split::More);
  EXPECT_EQ(arena.SplitNextLine(arena.Generation()), LineArena::Split::Last);
  arena.EndSplit();
  EXPECT_EQ(arena.TotalBytes(), 14u);
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "xxxx", "yyyy", "zzzz"}));
  arena.Append("w");  // past 8 bytes
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "xxxx", "yyyy", "zzzz", "w"}));
}

TEST(LineArenaTest, AnyOtherChangeEndsTheSplit) {
  LineArena arena;
  arena.StartSplit("ab\ncdef");
  const unsigned first = arena.Generation();
  ASSERT_EQ(arena.SplitNextLine(first), LineArena::Split::More);
  arena.Append("new");
  EXPECT_EQ(arena.SplitNextLine(first), LineArena::Split::Stopped);
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "new"}));

  arena.StartSplit("ghij");
  EXPECT_EQ(arena.SplitNextLine(first), LineArena::Split::Stopped) << "an earlier split stays over";
  EXPECT_EQ(arena.SplitNextLine(arena.Generation()), LineArena::Split::Last);
  arena.EndSplit();
  EXPECT_EQ(LinesOf(arena), (std::vector<std::string>{"ab", "new", "ghij"}));
}

// Split lines are found again from every 64th line's start: reached in any order, across those
// starts, and cut anywhere, they are the lines of the text.
TEST(LineArenaTest, SplitLinesInAnyOrderAndCut) {
  std::string text;
  std::vector<std::string> expected;
  const char* const ends[] = {"\n", "\r\n", "\r", "\n\r"};
  for (std::size_t i = 0; expected.size() < 300; ++i) {
    // A line after a lone CR or after LF CR is never empty: its own LF would join that CR.
    const bool empty = i % 13 == 0 && (i % 4 == 1 || i % 4 == 2);
    std::string line(empty ? 0 : i % 13 + 1, static_cast<char>('a' + i % 26));
    text += line + ends[i % 4];
    expected.push_back(line);
    if (i % 4 == 3) expected.emplace_back();  // LF CR is two line ends
  }
  expected.resize(300);
  LineArena arena;
  arena.StartSplit(text + "\0after the end");
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_NE(arena.SplitNextLine(arena.Generation()), LineArena::Split::Stopped);
  }
  arena.EndSplit();
  ASSERT_EQ(arena.Count(), expected.size());
  for (std::size_t i = expected.size(); i-- > 0;) ASSERT_EQ(arena.Line(i), expected[i]) << i;
  for (std::size_t i : {64u, 63u, 128u, 0u, 299u, 65u, 64u}) ASSERT_EQ(arena.Line(i), expected[i]);
  EXPECT_EQ(LinesOf(arena), expected);

  // A view of a split line, appended: making the lines compact moves it first.
  arena.Append(arena.Line(1));
  expected.push_back(expected[1]);
  EXPECT_EQ(LinesOf(arena), expected);

  arena.Truncate(130);
  expected.resize(130);
  arena.AppendEmpty(2);
  expected.insert(expected.end(), 2, "");
  EXPECT_EQ(LinesOf(arena), expected);
}

// Batches of any size give every line followed by CR LF, in order, as one text would; a line
// that does not fit in an empty batch is reported as such.
TEST(LineArenaTest, JoinedBatchesOfAnySizeMakeTheWholeText) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', ' '};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t length = random() % 400;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % 6];
    LineArena arena;
    if (round % 3 == 0) arena.Append("compact");
    arena.StartSplit(text);
    while (arena.SplitNextLine(arena.Generation()) == LineArena::Split::More) {
    }
    arena.EndSplit();
    std::string expected;
    for (const std::string& line : LinesOf(arena)) expected += line + "\r\n";
    const std::size_t room = 1 + random() % 70;
    std::string joined;
    std::vector<char> batch(room);
    for (std::size_t i = 0; i < arena.Count();) {
      std::size_t used = 0;
      const std::size_t n = arena.JoinLines(i, batch.data(), room, used);
      if (n == 0) {
        ASSERT_GT(arena.Line(i).size() + 2, room);
        joined += std::string(arena.Line(i)) + "\r\n";
        ++i;
        continue;
      }
      joined.append(batch.data(), used);
      i += n;
    }
    ASSERT_EQ(joined, expected) << round;
  }
}

}  // namespace
