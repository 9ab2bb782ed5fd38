/*
 * Checks TIniFile against real files in a directory made for each test, comparing the values read
 * and the exact bytes left on disk. Put and Get handle the raw text, so reading and writing are
 * judged apart and not against each other. A TIniFile is often kept while the file beneath it is
 * replaced, so a read has to see the present contents. The failure tests require a write that
 * cannot finish to raise an Exception and leave the directory as it was.
 */
#include "platform/core/vcl/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/core/runtime/Exceptions.h"
#include "tests/platform/core/runtime/IniTestDir.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

using IniFileTest = IniTestDir;

// The default 7 marks text that was refused, except for "007", whose value is 7 anyway. Decimal
// text must fit 32 signed bits: 2147483647 is read, 2147483648 falls back. Hex digits fill 32 bits
// and are then taken as signed, so $80000000 gives INT_MIN and $FFFFFFFF gives -1. $000000001
// passes with nine digits because leading zeros cost nothing, while $100000000 needs a 33rd bit
// and falls back.
TEST_F(IniFileTest, ReadIntegerConversion) {
  struct Case {
    const char* stored;
    std::int32_t expected;
  } cases[] = {
      {"0x2", 2},
      {"0X1f", 31},
      {"$2", 2},
      {"$", 7},
      {"0x", 7},
      {"00", 0},
      {"007", 7},
      {"-20", -20},
      {"+5", 5},
      {"", 7},
      {" 5 ", 5},
      {"\"5\"", 5},
      {"\" 5\"", 7},
      {"word", 7},
      {"5x", 7},
      {"1 2", 7},
      {"-", 7},
      {"- 5", 7},
      {"-$5", 7},
      {"0x-5", 7},
      {"2147483647", INT_MAX},
      {"2147483648", 7},
      {"-2147483648", INT_MIN},
      {"-2147483649", 7},
      {"99999999999999999999", 7},
      {"$7FFFFFFF", INT_MAX},
      {"$80000000", INT_MIN},
      {"$FFFFFFFF", -1},
      {"0xffffffff", -1},
      {"$000000001", 1},
      {"$100000000", 7},
      {"$G", 7},
  };
  TIniFile ini(Path("q.ini"));
  for (const auto& c : cases) {
    // One ini object serves all rows, so a value remembered from the row before would fail here.
    // Blanks around the value and one pair of quotes are dropped, but a blank inside the quotes
    // stays and spoils the number.
    Put("q.ini", std::string("[Ope]\r\nFile2=") + c.stored + "\r\n");
    EXPECT_EQ(ini.ReadInteger("Ope", "File2", 7), c.expected) << '"' << c.stored << '"';
  }
  EXPECT_EQ(ini.ReadInteger("Ope", "Missing", 7), 7);
  // A missing file behaves like a missing key.
  EXPECT_EQ(TIniFile(Path("none.ini")).ReadInteger("Ope", "File2", -3), -3);
}

// Rows with a number pass the opposite of the expected result as default, so the default cannot
// hide a wrong answer. Text that is no number, an empty value and an absent key give the default
// back.
TEST_F(IniFileTest, ReadBoolIsAnyNumberButZero) {
  struct Case {
    const char* line;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"FormOpen=0", true, false},  {"FormOpen=1", false, true},   {"FormOpen=2", false, true},
      {"FormOpen=-1", false, true}, {"FormOpen=word", true, true}, {"FormOpen=word", false, false},
      {"FormOpen=", true, true},    {"Other=0", true, true},       {"Other=1", false, false},
  };
  TIniFile ini(Path("q.ini"));
  for (const auto& c : cases) {
    Put("q.ini", std::string("[Ope]\r\n") + c.line + "\r\n");
    EXPECT_EQ(ini.ReadBool("Ope", "FormOpen", c.defaultValue), c.expected)
        << c.line << " default " << c.defaultValue;
  }
}

TEST_F(IniFileTest, ConstructionTouchesNothing) {
  TIniFile ini(Path("sub/q.ini"));
  EXPECT_EQ(ini.FileName(), Path("sub/q.ini"));
  // Not even the missing folder "sub" is created before the first write.
  EXPECT_EQ(EntryCount(), 0u);
}

// The settings pass the main window makes when it is destroyed.
void WriteSettings(TIniFile& ini, bool formOpen, std::int32_t file2, std::int32_t top) {
  // Keys that are not yet in the file are added to their section in call order, so the layouts
  // expected below depend on this sequence.
  ini.WriteBool("Ope", "FormOpen", formOpen);
  ini.WriteBool("Ope", "File1", false);
  ini.WriteBool("Ope", "See", false);
  ini.WriteBool("Ope", "Open", true);
  ini.WriteInteger("Ope", "File2", file2);
  ini.WriteInteger("Form", "Top", top);
  ini.WriteInteger("Form", "Left", 158);
}

TEST_F(IniFileTest, NewFileLayoutAndRepeatedWritesLeaveItUnchanged) {
  TIniFile ini(Path("q.ini"));
  WriteSettings(ini, true, 0, 74);
  const std::string expected =
      "[Ope]\r\nFormOpen=1\r\nFile1=0\r\nSee=0\r\nOpen=1\r\nFile2=0\r\n"
      "[Form]\r\nTop=74\r\nLeft=158\r\n";
  EXPECT_EQ(Get("q.ini"), expected);
  WriteSettings(ini, true, 0, 74);
  EXPECT_EQ(Get("q.ini"), expected);
}

TEST_F(IniFileTest, HandEditedFileIsNormalisedOnceThenStaysTheSame) {
  if (!qntest::kPosixFiles) GTEST_SKIP() << "Windows lays the file out with its own functions";
  Put("q.ini", "; mine\r\n[ope]\r\nformopen = 2\r\nFile2=0x2\r\n\r\n[Form]\r\nTop=-20\r\n");
  TIniFile ini(Path("q.ini"));
  auto cycle = [&] {
    // The three reads are arguments, so they finish before the first write changes the file. 2 is
    // read as true and written as 1, and 0x2 comes back as 2.
    WriteSettings(ini, ini.ReadBool("Ope", "FormOpen", true), ini.ReadInteger("Ope", "File2", 0),
                  ini.ReadInteger("Form", "Top", 74));
    return Get("q.ini");
  };
  const std::string first = cycle();
  // Existing keys keep their place, spelling and blanks around the equals sign; new ones go after
  // the last key of the section, before the blank line.
  EXPECT_EQ(first,
            "; mine\r\n[ope]\r\nformopen = 1\r\nFile2=2\r\nFile1=0\r\nSee=0\r\nOpen=1\r\n\r\n"
            "[Form]\r\nTop=-20\r\nLeft=158\r\n");
  EXPECT_EQ(cycle(), first);
}

TEST_F(IniFileTest, IntegersAreWrittenInPlainDecimal) {
  TIniFile ini(Path("q.ini"));
  ini.WriteInteger("Form", "Top", -20);
  ini.WriteInteger("Form", "Left", INT_MIN);
  ini.WriteInteger("Form", "Zero", 0);
  ini.WriteString("Form", "Text", "a b");
  EXPECT_EQ(Get("q.ini"), "[Form]\r\nTop=-20\r\nLeft=-2147483648\r\nZero=0\r\nText=a b\r\n");
  EXPECT_EQ(ini.ReadString("Form", "Text", ""), "a b");
}

TEST_F(IniFileTest, ReadStringHoldsAtMost1023Bytes) {
  Put("q.ini", "[A]\nk=" + std::string(2000, 'v') + "\n");
  EXPECT_EQ(TIniFile(Path("q.ini")).ReadString("A", "k", ""), std::string(1023, 'v'));
}

// The error names the path, then the system's reason for the cause.
void ExpectCannotWrite(const std::function<void()>& write, const std::string& path, int cause) {
  try {
    write();
    ADD_FAILURE() << "no error for " << path;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), path + " に書き込めません (" + std::strerror(cause) + ")");
  }
}

TEST_F(IniFileTest, ReadOnlyFileIsReadButNotWritten) {
  if (qntest::UnderWine()) GTEST_SKIP() << "Wine's profile functions write read-only files";
  const std::string old = "[Ope]\r\nFormOpen=0\r\n";
  Put("q.ini", old);
  ASSERT_EQ(::chmod(Path("q.ini").c_str(), 0444), 0);
  TIniFile ini(Path("q.ini"));
  EXPECT_FALSE(ini.ReadBool("Ope", "FormOpen", true));
  // The value written equals the stored one, so the error is due even when the text would not
  // change.
  ExpectCannotWrite([&] { ini.WriteBool("Ope", "FormOpen", false); }, Path("q.ini"), EACCES);
  EXPECT_EQ(Get("q.ini"), old);
}

TEST_F(IniFileTest, UnwritableDirectoryRaisesTheErrorWithThePath) {
  if (!qntest::kPosixFiles) GTEST_SKIP() << "Windows folders have no write permission bits";
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
  TIniFile ini(Path("q.ini"));
  ExpectCannotWrite([&] { ini.WriteInteger("Form", "Top", 1); }, Path("q.ini"), EACCES);
  EXPECT_EQ(EntryCount(), 0u);
}

std::ptrdiff_t WriteSomeThenFail(int fd, const char* data, std::size_t size) {
  static bool wrote = false;
  // The first call writes half, for example 30 of 60 bytes, and the next one fails as on a full
  // disk. Clearing the flag on failure readies the function for another use.
  if (!wrote && size > 1) {
    wrote = true;
    return ::write(fd, data, size / 2);
  }
  wrote = false;
  errno = ENOSPC;
  return -1;
}

TEST_F(IniFileTest, FailureMidwayKeepsTheOldFileAndRaisesTheErrorWithThePath) {
  if (!qntest::kPosixFiles) GTEST_SKIP() << "Windows writes the file with its own functions";
  TIniFile ini(Path("q.ini"));
  WriteSettings(ini, true, 0, 74);
  const std::string old = Get("q.ini");
  // Installed only after the old file has been written whole.
  SetProfileWriteCallForTesting(&WriteSomeThenFail);
  ExpectCannotWrite([&] { ini.WriteInteger("Form", "Top", 300); }, Path("q.ini"), ENOSPC);
  EXPECT_EQ(Get("q.ini"), old);
  // A count of one shows that no half-written file is left beside the old one.
  EXPECT_EQ(EntryCount(), 1u);
}

}  // namespace
}  // namespace platform
