/*
 * Checks TLightStrings, a growable list of byte strings, through tables that pair an input with
 * the lines or text expected from it. LinesOf and Fill convert between a list and a plain vector,
 * so whole lists are compared at once. Capacities are tested along with contents: adding to a full
 * list grows it by 32 slots, and loading text trims the storage to the line count. Small
 * subclasses override the virtual operations to record, disturb or replace the calls the list
 * makes on itself. Text, comma text, files and streams each get their own tests, because their
 * splitting rules differ.
 */
#include "linelist/LightStr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/Streams.h"
#include "tests/support/TestSupport.h"

using std::string_literals::operator""s;
using Lines = std::vector<std::string>;

namespace {

// Compared byte for byte with the raised message, so both texts must change together.
const std::string kListError = "インデックスがリストの範囲を超えています";

Lines LinesOf(const TLightStrings& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

// Clearing first also drops the old capacity, so a short fill such as two lines leaves room for
// exactly 32.
void Fill(TLightStrings& list, const Lines& lines) {
  list.Clear();
  for (const auto& line : lines) list.Add(line);
}

// Expects the list error from `action` and the list unchanged by it.
template <typename Action>
void ExpectListErrorLeavesListUnchanged(TLightStrings& list, Action action) {
  // The state is taken before the action runs. A missing error is recorded without stopping, so
  // the comparisons at the end still run.
  Lines before = LinesOf(list);
  int capacity = list.Capacity();
  try {
    action();
    ADD_FAILURE() << "no list error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), kListError);
    // The cast gives null unless the error is an EInOutError: a range failure must not look like a
    // file failure.
    EXPECT_EQ(dynamic_cast<const platform::EInOutError*>(&e), nullptr);
  }
  EXPECT_EQ(LinesOf(list), before);
  EXPECT_EQ(list.Capacity(), capacity);
}

// The split rule written out plainly, to check the fast scanner against.
Lines ReferenceSplit(const std::string& text) {
  Lines lines;
  // The loop below pushes a line before it tests for the end, so empty text has to leave here to
  // give no lines.
  if (text.empty()) return lines;
  std::size_t p = 0;
  // Reading past the end gives NUL, so the end of the text and an embedded NUL stop the scan
  // alike.
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  for (;;) {
    std::size_t start = p;
    while (at(p) != '\0' && at(p) != '\n' && at(p) != '\r') ++p;
    lines.push_back(text.substr(start, p - start));
    // CR is tried before LF, so "\r\n" is one break but "\n\r" is two: "a\n\rb" gives "a", "" and
    // "b".
    if (at(p) == '\r') ++p;
    if (at(p) == '\n') ++p;
    // Tested after the break is consumed, so a final break opens no further line: "a\r\n" gives
    // just "a".
    if (at(p) == '\0') break;
  }
  return lines;
}

// An input and the lines expected from it; the table using it decides which splitting rule
// applies.
struct SplitCase {
  std::string text;
  Lines lines;
};

// The stale line shows that SetText replaces the contents. Cases with an embedded NUL need the s
// suffix, since a plain literal would be cut at the NUL before reaching the list.
TEST(LightStringsTest, SetTextSplitsByTheTable) {
  std::vector<SplitCase> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\0b\r\nc"s, {"a"}},
      {"\0a"s, {""}},
      {"日本語\r\n\x83\x5c\x8e\x9a\n", {"日本語", "\x83\x5c\x8e\x9a"}},
  };
  for (const auto& c : cases) {
    TLightStrings list;
    list.Add("stale");
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << testing::PrintToString(c.text);
    EXPECT_EQ(list.Capacity(), list.Count());
  }
}

TEST(LightStringsTest, SetTextMatchesTheRuleOnRandomTexts) {
  // The fixed seed repeats the same texts on every run, so a failing round can be reproduced.
  std::mt19937 random(1234);
  const char alphabet[] = {'\r', '\n', ' ', '\x1A', '\xE3', '\0'};
  for (int round = 0; round < 400; ++round) {
    // Lines of every length around the eight-byte steps; half the texts without NUL, so that
    // the scan runs far into them.
    std::size_t kinds = round % 2 == 0 ? 5 : 6;
    std::string text(random() % 3000, 'x');
    // About one byte in seven comes from the alphabet. With 5 kinds its last entry, NUL, is never
    // drawn, so NUL must stay last; with 6, about one byte in 42 is NUL.
    for (char& c : text) c = random() % 7 == 0 ? alphabet[random() % kinds] : 'x';
    TLightStrings list;
    list.SetText(text);
    ASSERT_EQ(LinesOf(list), ReferenceSplit(text)) << testing::PrintToString(text);
  }
}

// No lines and one empty line must stay distinct: the first gives "", the second "\r\n". The round
// trip holds because no line here contains CR, LF or NUL; \x1A is an ordinary byte in this
// direction and back.
TEST(LightStringsTest, GetTextEndsEveryLineWithCrLfAndRoundTrips) {
  std::vector<std::pair<Lines, std::string>> cases = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"a", "b"}, "a\r\nb\r\n"},
      {{"", "x y", "", "\x1A"}, "\r\nx y\r\n\r\n\x1A\r\n"},
  };
  for (const auto& [lines, text] : cases) {
    TLightStrings list;
    Fill(list, lines);
    EXPECT_EQ(list.GetText(), text);
    TLightStrings back;
    back.SetText(list.GetText());
    EXPECT_EQ(LinesOf(back), lines);
  }
}

// A space or comma makes a line quoted; a double quote or a line break inside it does not. An
// empty list and a single empty line both give "", so comma text cannot always be turned back into
// the same list.
TEST(LightStringsTest, GetCommaTextByTheTable) {
  std::vector<std::pair<Lines, std::string>> cases = {
      {{"a", "b"}, "a,b"},
      {{"a", "b c", "", "x,y"}, "a,\"b c\",,\"x,y\""},
      {{"a", ""}, "a,"},
      {{""}, ""},
      {{"a\"b"}, "a\"b"},
      {{}, ""},
      {{"a\r\nb", " "}, "a\r\nb,\" \""},
  };
  for (const auto& [lines, text] : cases) {
    TLightStrings list;
    Fill(list, lines);
    EXPECT_EQ(list.GetCommaText(), text) << testing::PrintToString(lines);
  }
  // Far beyond the first buffer of 4096 bytes.
  TLightStrings big;
  std::string expected;
  // The quoted items take 6 bytes with their comma and the others 3, so 2500 of each make 22500
  // bytes, or 22499 without the last comma.
  for (int i = 0; i < 5000; ++i) {
    big.Add(i % 2 ? "a b" : "cd");
    expected += i % 2 ? "\"a b\"," : "cd,";
  }
  expected.pop_back();
  EXPECT_EQ(big.GetCommaText(), expected);
}

// Not the exact reverse of GetCommaText: "a," gives one line, though the lines "a" and "" are
// written that way. In an unquoted item a quote, CR or NUL separates as a comma does. After a
// closing quote the next byte is used up whatever it is, so in "\"a\"x,c" the x vanishes and the
// comma ends an empty item.
TEST(LightStringsTest, SetCommaTextByTheTable) {
  std::vector<SplitCase> cases = {
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a"}},
      {"\"x,y\",z", {"x,y", "z"}},
      {"\"a\"x,c", {"a", "", "c"}},
      {"a b,c", {"a b", "c"}},
      {"a\"b,c", {"a", "b", "c"}},
      {"a\r\nb", {"a", "\nb"}},
      {"", {}},
      {"a\0b"s, {"a", "b"}},
      {"\"abc", {"abc"}},
      {"\"\"", {""}},
  };
  for (const auto& c : cases) {
    TLightStrings list;
    list.Add("stale");
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << testing::PrintToString(c.text);
  }
}

// The text may be the list's own line, which clearing the list frees.
TEST(LightStringsTest, SetCommaTextTakesAViewOfTheListsOwnLine) {
  TLightStrings list;
  // The 100 bytes at the end keep this line out of a string's small internal buffer, so its text
  // lies on the heap, where a read after freeing can be detected.
  list.Add("first,\"second line\"," + std::string(100, 'x'));
  list.Add("other");
  list.SetCommaText(list.View(0));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), "first");
  EXPECT_EQ(list.Get(1), "second line");
  EXPECT_EQ(list.Get(2), std::string(100, 'x'));
}

// Growth happens on the Add that finds the list full: the 33rd line, index 32, takes the capacity
// from 32 to 64.
TEST(LightStringsTest, AddGrowsCapacityBy32AndReturnsIndices) {
  TLightStrings list;
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Add("first"), 0);
  EXPECT_EQ(list.Capacity(), 32);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(list.Add(std::to_string(i)), i);
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_EQ(list.Add("33rd"), 32);
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.Get(0), "first");
  EXPECT_EQ(list.Get(31), "31");
  EXPECT_EQ(list.Get(32), "33rd");
}

TEST(LightStringsTest, LinesAreCopiesBothWays) {
  TLightStrings list;
  std::string source = "abc";
  list.Add(source);
  source[0] = 'X';
  std::string fetched = list.Get(0);
  fetched[1] = 'Y';
  EXPECT_EQ(list.Get(0), "abc");
  // A view of the list's own line added back to it, while the storage grows underneath.
  list.Add(std::string(5000, 'q'));
  for (int i = 0; i < 2000; ++i) list.Add(list.View(i % 2));
  EXPECT_EQ(list.Get(1998), "abc");
  EXPECT_EQ(list.Get(1999), std::string(5000, 'q'));
}

TEST(LightStringsTest, RangeFailuresRaiseTheListErrorAndChangeNothing) {
  TLightStrings list;
  Fill(list, {"a", "b", "c"});
  ExpectListErrorLeavesListUnchanged(list, [&] { list.Get(-1); });
  ExpectListErrorLeavesListUnchanged(list, [&] { list.Get(3); });
  ExpectListErrorLeavesListUnchanged(list, [&] { list.View(3); });
  ExpectListErrorLeavesListUnchanged(list, [&] { list.SetCount(-1); });
  // 134217728 is 2 to the 27th; a count or capacity this large must be refused before anything
  // changes.
  ExpectListErrorLeavesListUnchanged(list, [&] { list.SetCount(134217728); });
  // A capacity below the count of 3 is an error; it does not cut lines off.
  ExpectListErrorLeavesListUnchanged(list, [&] { list.SetCapacity(2); });
  ExpectListErrorLeavesListUnchanged(list, [&] { list.SetCapacity(-1); });
  ExpectListErrorLeavesListUnchanged(list, [&] { list.SetCapacity(134217728); });
  ExpectListErrorLeavesListUnchanged(list, [&] { list.Error(); });

  TLightStrings empty;
  ExpectListErrorLeavesListUnchanged(empty, [&] { empty.Get(0); });
  ExpectListErrorLeavesListUnchanged(empty, [&] { empty.SetCapacity(-1); });
}

TEST(LightStringsTest, SetCountAndSetCapacity) {
  TLightStrings list;
  Fill(list, {"a", "b"});
  list.SetCount(5);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "", "", ""}));
  EXPECT_EQ(list.Capacity(), 32);
  list.SetCount(1);
  EXPECT_EQ(LinesOf(list), Lines{"a"});
  // After shrinking, the next line goes right behind the kept one, at index 1, and not where the
  // dropped lines ended.
  list.Add("c");
  EXPECT_EQ(LinesOf(list), (Lines{"a", "c"}));
  list.SetCount(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 32);

  list.SetCapacity(32);  // the current capacity: nothing happens
  EXPECT_EQ(list.Capacity(), 32);
  list.SetCapacity(40);
  // The new lines must all be empty: "a" and "c", dropped by SetCount(0), may not reappear in
  // reused slots.
  list.SetCount(40);
  EXPECT_EQ(LinesOf(list), Lines(40, ""));
  EXPECT_EQ(list.Capacity(), 40);
  list.SetCount(100);  // beyond the capacity: exactly the new count, no rounding up
  EXPECT_EQ(list.Capacity(), 100);

  TLightStrings trimmed;
  Fill(trimmed, {"x", "y"});
  trimmed.SetCapacity(2);
  EXPECT_EQ(trimmed.Capacity(), 2);
  EXPECT_EQ(trimmed.Add("z"), 2);
  // Growth adds 32 to the current capacity, 2 + 32 = 34, and does not round up to a multiple of
  // 32.
  EXPECT_EQ(trimmed.Capacity(), 34);
  EXPECT_EQ(LinesOf(trimmed), (Lines{"x", "y", "z"}));
}

// Unlike SetCount(0), which keeps the capacity, Clear brings it back to 0. It also has to work on
// a list that never held anything.
TEST(LightStringsTest, ClearEmptiesAndReleases) {
  TLightStrings list;
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  Fill(list, {"a", "b"});
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Add("again"), 0);
  EXPECT_EQ(list.Get(0), "again");
}

// The match covers the whole line by length and is case-sensitive: "a\0b" is found only by all
// three bytes, so "a\0" gives -1.
TEST(LightStringsTest, IndexOfFindsTheFirstEqualLine) {
  TLightStrings list;
  EXPECT_EQ(list.IndexOf(""), -1);
  Fill(list, {"a", "B", "b", "b", "", "a\0b"s});
  EXPECT_EQ(list.IndexOf("b"), 2);
  EXPECT_EQ(list.IndexOf("B"), 1);
  EXPECT_EQ(list.IndexOf(""), 4);
  EXPECT_EQ(list.IndexOf("a\0b"s), 5);
  EXPECT_EQ(list.IndexOf("a"), 0);
  EXPECT_EQ(list.IndexOf("A"), -1);
  EXPECT_EQ(list.IndexOf("a\0"s), -1);
}

// Records the overridable calls the list makes on itself.
class RecordingStrings : public TLightStrings {
 public:
  std::vector<std::string> calls;

  // The call is recorded before it is passed on, so an outer call is listed ahead of those it
  // causes. The qualified base call bypasses the override and cannot recurse.
  void SetCount(int n) override {
    calls.push_back("SetCount " + std::to_string(n));
    TLightStrings::SetCount(n);
  }
  void SetCapacity(int n) override {
    calls.push_back("SetCapacity " + std::to_string(n));
    TLightStrings::SetCapacity(n);
  }
  std::string GetText() const override { return "overridden\r\n"; }
  void SetText(std::string text) override {
    // Recorded before the move below, which may leave the string empty.
    calls.push_back("SetText " + text);
    TLightStrings::SetText(std::move(text));
  }
};

TEST(LightStringsTest, InternalUsesGoThroughTheOverridableOperations) {
  RecordingStrings list;
  list.Clear();
  EXPECT_TRUE(list.calls.empty()) << "a list without capacity is left untouched";

  // 66 bytes give 2 slots ahead; the third line grows by 32; the end trims to the count.
  std::string text = std::string(60, 'x') + "\r\ny\r\nz";
  list.SetText(text);
  EXPECT_EQ(list.calls, (std::vector<std::string>{"SetText " + text, "SetCapacity 2",
                                                  "SetCapacity 34", "SetCapacity 3"}));
  list.calls.clear();
  list.Clear();
  // The count must reach 0 first, since a capacity below the count raises the list error.
  EXPECT_EQ(list.calls, (std::vector<std::string>{"SetCount 0", "SetCapacity 0"}));

  platform::TMemoryStream out;
  list.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), "overridden\r\n");

  list.calls.clear();
  platform::TMemoryStream in(std::string("p\r\nq"));
  list.LoadFromStream(in);
  // Loading has to go through the overridable SetText, just as saving above went through GetText.
  EXPECT_EQ(list.calls.at(0), "SetText p\r\nq");
  EXPECT_EQ(LinesOf(list), (Lines{"p", "q"}));
}

// SetCapacity overrides that change the list while SetText is splitting: the result stays
// well defined (and the sanitizers see no stale memory).
TEST(LightStringsTest, OverridesThatChangeTheListDuringSetTextAreSafe) {
  struct AddsFirst : TLightStrings {
    bool busy = false;
    void SetCapacity(int n) override {
      TLightStrings::SetCapacity(n);
      // Add can itself call SetCapacity, so the flag stops a recursion. It is never reset, so
      // exactly one extra line is added.
      if (n > 0 && !busy) {
        busy = true;
        Add("extra");
      }
    }
  };
  AddsFirst adds;
  adds.SetText(std::string(60, 'x') + "\r\ny");  // the pre-size of 2 slots adds a line first
  EXPECT_EQ(LinesOf(adds), (Lines{"extra", std::string(60, 'x'), "y"}));

  struct ClearsOnGrowth : TLightStrings {
    void SetCapacity(int n) override {
      // 34 is the pre-size of 2 plus the growth step of 32, reached at the third line. If either
      // number changes, this branch no longer runs and the test loses its point.
      if (n == 34) SetCount(0);
      TLightStrings::SetCapacity(n);
    }
  };
  ClearsOnGrowth clears;
  clears.SetText(std::string(60, 'x') + "\r\ny\r\nz\r\nw");
  EXPECT_EQ(clears.Count(), 0);
  clears.Add("after");
  EXPECT_EQ(LinesOf(clears), Lines{"after"});
}

// Not one of the platform's exceptions, so it can only have come from the override.
class CustomError : public std::runtime_error {
 public:
  CustomError() : std::runtime_error("custom") {}
};

TEST(LightStringsTest, ErrorCanBeOverriddenButRangeFailuresAlwaysRaise) {
  struct Throwing : TLightStrings {
    void Error() const override { throw CustomError(); }
  };
  struct Returning : TLightStrings {
    // When Error returns normally, Get must still raise by itself, having no line to return.
    void Error() const override {}
  };
  Throwing throwing;
  EXPECT_THROW(throwing.Get(0), CustomError);
  Returning returning;
  ExpectListErrorLeavesListUnchanged(returning, [&] { returning.Get(0); });
}

class LightStringsFileTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so no test sees another's files.
  qntest::TempDir dir_;
};

// Files split differently from SetText: a lone LF stays inside the line, so "a\nb\nc\n" is one
// line, and a NUL is kept. CR and CR LF still end a line, and \x1A ends the whole text.
TEST_F(LightStringsFileTest, LoadFromFileFollowsTheTextFileRule) {
  std::vector<SplitCase> cases = {
      {"", {}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},
      {"a\r\nb\x1A"
       "c",
       {"a", "b"}},
      {"a\rb\r\n\r\n", {"a", "b", ""}},
      {"a\0b\r\nc"s, {"a\0b"s, "c"}},
      {std::string(20000, 'z') + "\r\n" + std::string(100, 'y'),
       {std::string(20000, 'z'), std::string(100, 'y')}},
  };
  for (const auto& c : cases) {
    std::string path = dir_.File("in.txt");
    qntest::WriteFile(path, c.text);
    TLightStrings list;
    list.Add("stale");
    list.LoadFromFile(path);
    EXPECT_EQ(LinesOf(list), c.lines) << testing::PrintToString(c.text);
    EXPECT_EQ(list.Capacity(), list.Count());
  }
}

TEST_F(LightStringsFileTest, LoadFromFilePreSizesByTheFileAndTrims) {
  struct Sizes : TLightStrings {
    std::vector<int> capacities;
    void SetCapacity(int n) override {
      capacities.push_back(n);
      TLightStrings::SetCapacity(n);
    }
  };
  std::string path = dir_.File("in.txt");
  qntest::WriteFile(path, std::string(100, 'x') + "\r\n" + std::string(100, 'y'));
  // A new list has no capacity to release, so no SetCapacity(0) comes before the two expected
  // calls.
  Sizes list;
  list.LoadFromFile(path);
  // 202 bytes give 7 slots ahead; two lines, so the storage is trimmed to 2.
  EXPECT_EQ(list.capacities, (std::vector<int>{7, 2}));
}

TEST_F(LightStringsFileTest, LoadFromFileFailuresRaiseInOutErrorWithTheListEmpty) {
  TLightStrings list;
  // The old line shows that a failed load empties the list and does not restore what it held.
  list.Add("old");
  EXPECT_EQ(qntest::ErrnoOf([&] { list.LoadFromFile(dir_.File("missing.txt")); }), ENOENT);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  list.Add("old");
  EXPECT_EQ(qntest::ErrnoOf([&] { list.LoadFromFile(dir_.Path()); }), EISDIR);
  EXPECT_EQ(list.Count(), 0);
}

// Breaks inside a line are written as they stand, so "b\r\nc" would load back as two lines.
TEST_F(LightStringsFileTest, SaveToFileWritesEveryLineWithCrLf) {
  std::vector<std::pair<Lines, std::string>> cases = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"a", "b\r\nc", "d\n"}, "a\r\nb\r\nc\r\nd\n\r\n"},
      {{std::string(9000, 'x'), "y"}, std::string(9000, 'x') + "\r\ny\r\n"},
  };
  std::string path = dir_.File("out.txt");
  // The first case saves an empty list over this, so the file must be cut to zero bytes even when
  // nothing is written.
  qntest::WriteFile(path, "previous contents");
  for (const auto& [lines, bytes] : cases) {
    TLightStrings list;
    Fill(list, lines);
    list.SaveToFile(path);
    EXPECT_EQ(qntest::ReadFile(path), bytes);
    EXPECT_EQ(LinesOf(list), lines);
  }
}

TEST_F(LightStringsFileTest, SaveToFileFailuresRaiseInOutError) {
  TLightStrings list;
  // The full device refuses writes, not opening, so the list needs a line to write.
  list.Add("a");
  EXPECT_EQ(qntest::ErrnoOf([&] { list.SaveToFile(dir_.File("no/dir/out.txt")); }), ENOENT);
  EXPECT_EQ(qntest::ErrnoOf([&] { list.SaveToFile(dir_.Path()); }), EISDIR);
  // Windows has no full device (under Wine the path reaches Linux's by chance).
  if (qntest::kPosixFiles) {
    EXPECT_EQ(qntest::ErrnoOf([&] { list.SaveToFile("/dev/full"); }), ENOSPC);
  }
}

TEST(LightStringsStreamTest, LoadFromStreamTakesTheRestOfTheStream) {
  platform::TMemoryStream stream(std::string("skip\r\na\nb\r\n"));
  // Skips "skip\r\n", 4 + 2 bytes. The rest splits by SetText's rule, where a lone LF does end a
  // line.
  stream.SetPosition(6);
  TLightStrings list;
  list.Add("stale");
  list.LoadFromStream(stream);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));
  EXPECT_EQ(stream.Position(), stream.Size());

  list.Add("stale");
  list.LoadFromStream(stream);  // already at its end
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

// A stream that promises more bytes than it delivers.
class ShortStream : public platform::TMemoryStream {
 public:
  ShortStream(std::string bytes, std::size_t deliver, std::int64_t promised)
      : TMemoryStream(std::move(bytes)), deliver_(deliver), promised_(promised) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // The limit applies to each call, not to the whole stream, so a second Read could deliver more
    // bytes.
    return TMemoryStream::Read(buffer, std::min(count, deliver_));
  }
  std::int64_t Size() override { return promised_; }

 private:
  std::size_t deliver_;
  std::int64_t promised_;
};

TEST(LightStringsStreamTest, AStreamThatDeliversLessGivesOnlyTheDeliveredBytes) {
  TLightStrings list;
  // The first 6 bytes are "ab\r\ncd". A loader that read again would also get "\r\nef" and a third
  // line, so this pins a single read.
  ShortStream partial("ab\r\ncd\r\nef", 6, 1000);
  list.LoadFromStream(partial);
  EXPECT_EQ(LinesOf(list), (Lines{"ab", "cd"}));

  ShortStream nothing("ab", 0, 1000);
  list.LoadFromStream(nothing);
  EXPECT_EQ(list.Count(), 0);
}

TEST(LightStringsStreamTest, SaveToStreamWritesTheTextAtThePosition) {
  TLightStrings list;
  platform::TMemoryStream stream(std::string("head|"));
  stream.SetPosition(5);
  list.SaveToStream(stream);
  // An empty list writes nothing and leaves the position alone.
  EXPECT_EQ(stream.Bytes(), "head|");
  EXPECT_EQ(stream.Position(), 5);
  list.SetText("a\nb");
  list.SaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), "head|a\r\nb\r\n");
}

TEST(LightStringsStreamTest, StreamFailuresPassThrough) {
  qntest::TempDir dir;
  std::string path = dir.File("s.bin");
  qntest::WriteFile(path, "x");
  platform::TFileStream readOnly(path, platform::TFileStream::TMode::fmOpenRead);
  TLightStrings list;
  list.Add("a");
  // The stream's own error must arrive unchanged, with the list intact.
  EXPECT_EQ(qntest::ErrnoOf([&] { list.SaveToStream(readOnly); }), EBADF);
  EXPECT_EQ(LinesOf(list), Lines{"a"});
}

TEST(LightStringsTest, ManyLinesKeepTheirContents) {
  std::string text;
  // Numbers divisible by 3 end in CR LF and the rest in LF, so the scan meets both breaks. GetText
  // writes only CR LF, which is why the second pass is compared with the joined text and not with
  // this one.
  for (int i = 0; i < 200000; ++i) text += std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  TLightStrings list;
  list.SetText(text);
  ASSERT_EQ(list.Count(), 200000);
  EXPECT_EQ(list.Get(0), "0");
  EXPECT_EQ(list.Get(123457), "123457");
  EXPECT_EQ(list.Get(199999), "199999");
  std::string joined = list.GetText();
  TLightStrings again;
  again.SetText(joined);
  EXPECT_EQ(again.GetText(), joined);
  for (int i = 0; i < 200000; ++i) list.Add("x");
  EXPECT_EQ(list.Count(), 400000);
  // Loading trimmed the capacity to 200000, and 200000 more lines are exactly 6250 steps of 32, so
  // the last step ends at 400000 with no slot spare.
  EXPECT_EQ(list.Capacity(), 400000);
  EXPECT_EQ(list.Get(200000), "x");
  EXPECT_EQ(list.Get(199999), "199999");
}

}  // namespace
