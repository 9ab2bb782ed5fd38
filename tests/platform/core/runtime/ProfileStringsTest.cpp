/*
 * Writes small INI texts to disk and checks what ReadProfileValue finds in them. Each test lays
 * down its file with Put and looks up section and key through Read, which passes a marker default,
 * so a key that was not found can be told from one whose value is empty. The long table fixes the
 * parsing rules; the later tests cover line ends, unreadable paths, short buffers and a byte order
 * mark.
 */
#include "platform/core/runtime/ProfileStrings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <tuple>
#include <vector>

#include "tests/platform/core/runtime/IniTestDir.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

using ProfileReadTest = IniTestDir;
using ProfileWriteTest = IniTestDir;

// The size of 1024 is far above the length of the values used here, so nothing read through this
// helper is cut.
std::string Read(const std::string& path, const char* section, const char* key) {
  return ReadProfileValue(section, key, "<default>", 1024, path);
}

TEST_F(ProfileReadTest, FindsValuesByTheFileRules) {
  Put("s.ini",
      "Orphan=before any section\r\n"
      "[Ope]\r\n"
      "FormOpen=1\r\n"
      "  file1 \t=\t 0 \t\r\n"
      "See=\"  2 \"\r\n"
      "Open='x'\r\n"
      "Half=\"abc\r\n"
      "Lone=\"\r\n"
      "Mixed=\"a'\r\n"
      "Empty=\r\n"
      "Blank= \t \r\n"
      "Eq=a=b\r\n"
      "FormOpen=9\r\n"
      ";File2=5\r\n"
      "  ; Gone=1\r\n"
      "NoEquals\r\n"
      "\r\n"
      "[ Form ]\r\n"
      "Top=74\r\n"
      "[OPE]\r\n"
      "Late=1\r\n"
      "[Last]\r\n"
      "Left=3");
  // Lines before any section: the POSIX engine ignores them; Wine's profile functions file
  // them under the empty section name (Windows itself not checked). The program never asks.
  const char* kOrphan = qntest::kPosixFiles ? "<default>" : "before any section";
  // Blanks around key and value go, so "  file1 \t=\t 0 \t" answers File1 with "0". One matching
  // pair of quotes is removed after that, which keeps the blanks inside "  2 "; a lone or mixed
  // quote stays. The first FormOpen wins over the later 9, and Late is not found because a second
  // [OPE] is not merged into the first.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Ope", "FormOpen", "1"},     {"oPE", "FORMOPEN", "1"},
      {"Ope", "File1", "0"},        {"Ope", "See", "  2 "},
      {"Ope", "Open", "x"},         {"Ope", "Half", "\"abc"},
      {"Ope", "Lone", "\""},        {"Ope", "Mixed", "\"a'"},
      {"Ope", "Empty", ""},         {"Ope", "Blank", ""},
      {"Ope", "Eq", "a=b"},         {"Ope", "File2", "<default>"},
      {"Ope", "Gone", "<default>"}, {"Ope", "NoEquals", "<default>"},
      {"Form", "Top", "74"},        {"Ope", "Top", "<default>"},
      {"Ope", "Late", "<default>"}, {"", "Orphan", kOrphan},
      {"Last", "Left", "3"},        {"Missing", "Top", "<default>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(Path("s.ini"), c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(ProfileReadTest, EveryLineEndEndsALine) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    std::string e = eol;
    Put("s.ini", "[A]" + e + "k=v" + e + "[B]" + e + "j=w" + e);
    EXPECT_EQ(Read(Path("s.ini"), "A", "k"), "v");
    // Finding j here would mean that the [B] header had not ended section A.
    EXPECT_EQ(Read(Path("s.ini"), "A", "j"), "<default>");
    EXPECT_EQ(Read(Path("s.ini"), "B", "j"), "w");
  }
}

TEST_F(ProfileReadTest, MissingFileGivesTheDefaultAndValuesAreCutToTheBuffer) {
  EXPECT_EQ(Read(Path("none.ini"), "A", "k"), "<default>");
  EXPECT_EQ(Read(dir_.Path(), "A", "k"), "<default>");  // a directory in the file's place
  Put("s.ini", "[A]\nk=abcdef\n");
  // The size counts the terminating NUL: 4 leaves room for three characters and 1 for none. The
  // default is cut in the same way, "defaults" to "def".
  EXPECT_EQ(ReadProfileValue("A", "k", "", 4, Path("s.ini")), "abc");
  EXPECT_EQ(ReadProfileValue("A", "k", "", 1, Path("s.ini")), "");
  EXPECT_EQ(ReadProfileValue("A", "x", "defaults", 4, Path("s.ini")), "def");
}

TEST_F(ProfileReadTest, AByteOrderMarkIsNoPartOfTheFirstLine) {
  Put("s.ini", "\xEF\xBB\xBF[Ope]\r\nFormOpen=0\r\n");
  EXPECT_EQ(Read(Path("s.ini"), "Ope", "FormOpen"), "0");
  // The literal is split because a hex escape takes in every hex digit that follows, so the F of
  // FormOpen would otherwise join \xBF.
  Put("s.ini",
      "\xEF\xBB\xBFk=v\r\n[Ope]\r\n\xEF\xBB\xBF"
      "FormOpen=0\r\n");
  EXPECT_EQ(Read(Path("s.ini"), "Ope", "FormOpen"), "<default>");  // only at the start
}

}  // namespace
}  // namespace platform
