/*
 * Tests for the text file class against real files in a temporary directory. Each test prepares or
 * names a file, opens a TextFile on it with Reset to read, Rewrite to start afresh or Append to
 * add, and compares the resulting lines, bytes or error number with literal expectations. Written
 * bytes are checked by reading the file back with a separate helper once the TextFile is closed or
 * destroyed. The rules covered are CR LF line ends, the 0x1A end mark, buffer boundaries,
 * wrong-mode calls and two writers sharing a file.
 */
#include "platform/core/runtime/TextFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "tests/support/TestSupport.h"

using platform::EInOutError;
using platform::TextFile;
using qntest::ErrnoOf;
using qntest::ReadFile;
using qntest::WriteFile;

namespace {

// Eof is asked before each ReadLine, because a read at the end gives an empty line instead of an
// error. Reading first would add a false "" to the result, and an empty file must give no lines.
std::vector<std::string> ReadAllLines(const std::string& path) {
  TextFile file(path);
  file.Reset();
  std::vector<std::string> lines;
  std::string line;
  while (!file.Eof()) {
    file.ReadLine(line);
    lines.push_back(line);
  }
  file.Close();
  return lines;
}

class TextFileTest : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so tests may use the same file names without
  // meeting each other's files.
  qntest::TempDir dir_;
};

TEST_F(TextFileTest, RewriteCreatesAndTruncatesAndWritesLines) {
  std::string path = dir_.File("out.txt");
  WriteFile(path, "old contents that must go");
  TextFile file(path);
  file.Rewrite();
  // Write adds no line end and WriteCrLf adds only that. The LF inside "b\nc" must pass through
  // unchanged, with no CR put before it.
  file.Write("a");
  file.WriteCrLf();
  file.WriteLine("");
  file.WriteLine("b\nc");
  file.Close();
  EXPECT_EQ(ReadFile(path), "a\r\n\r\nb\nc\r\n");
}

TEST_F(TextFileTest, WritesAroundTheBufferSizeKeepTheirOrder) {
  std::string path = dir_.File("big.txt");
  std::string expected;
  TextFile file(path);
  file.Rewrite();
  int n = 0;
  // Each line end adds two bytes, so a piece of 8190 makes exactly 8192 and one of 8191 splits its
  // CR and LF around that size. The pieces total 69155 bytes, and ten line ends bring the file to
  // 69175.
  for (std::size_t size : {1u, 8191u, 8192u, 8193u, 0u, 20000u, 3u, 16384u, 8190u, 1u}) {
    // The letter moves on with every piece, from 'a' to 'j', so swapped or repeated pieces show up
    // even where sizes are equal.
    std::string piece(size, static_cast<char>('a' + n++ % 26));
    file.WriteLine(piece);
    expected += piece + "\r\n";
  }
  // Asked before Close, so the size must include bytes that are still in the buffer.
  EXPECT_EQ(file.FileSize(), static_cast<std::int64_t>(expected.size()));
  file.Close();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(TextFileTest, DestructorWritesWhatIsBufferedAndClosesQuietly) {
  std::string path = dir_.File("out.txt");
  {
    // No Close here: leaving the block runs the destructor, which must write the line before the
    // file is read back.
    TextFile file(path);
    file.Rewrite();
    file.WriteLine("kept");
  }
  EXPECT_EQ(ReadFile(path), "kept\r\n");
}

TEST_F(TextFileTest, OpenFailuresRaiseInOutErrorWithPathAndReason) {
  std::string missing = dir_.File("missing.txt");
  try {
    TextFile file(missing);
    file.Reset();
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    EXPECT_EQ(e.Path(), missing);
    std::string message = e.Message();
    EXPECT_NE(message.find("ファイルを開けません"), std::string::npos) << message;
    EXPECT_NE(message.find(missing), std::string::npos) << message;
  }
  EXPECT_EQ(ErrnoOf([&] { TextFile(missing).Append(); }), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "Append must not create";
  EXPECT_EQ(ErrnoOf([&] { TextFile(dir_.File("no/such/dir.txt")).Rewrite(); }), ENOENT);

  const auto restore = TextFile::OnFailure::RestoreOld;
  // Every way of opening is tried on a directory. Reset belongs here because a plain read-only
  // open of a directory succeeds on Linux, yet the class must still report EISDIR. A failed open
  // must also leave the object closed.
  const std::vector<std::function<void(TextFile&)>> opens = {
      [](TextFile& f) { f.Rewrite(); }, [](TextFile& f) { f.Append(); },
      [](TextFile& f) { f.Reset(); }, [&](TextFile& f) { f.Rewrite(restore); },
      [&](TextFile& f) { f.Append(restore); }};
  for (const auto& open : opens) {
    TextFile file(dir_.Path());
    EXPECT_EQ(ErrnoOf([&] { open(file); }), EISDIR);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(ErrnoOf([&] { TextFile(dir_.File("no/such/dir.txt")).Rewrite(restore); }), ENOENT);
}

TEST_F(TextFileTest, OperationsInTheWrongModeRaise) {
  std::string path = dir_.File("f.txt");
  WriteFile(path, "x\r\n");
  TextFile file(path);
  EXPECT_EQ(ErrnoOf([&] { file.Write("a"); }), EBADF);
  EXPECT_EQ(ErrnoOf([&] { (void)file.Eof(); }), EBADF);
  file.Reset();
  EXPECT_EQ(ErrnoOf([&] { file.WriteCrLf(); }), EBADF);
  EXPECT_EQ(ErrnoOf([&] { file.Assign("other"); }), EBUSY);
  EXPECT_EQ(ErrnoOf([&] { file.Rewrite(); }), EBUSY);
  file.Close();
  file.Close();  // closing a closed file does nothing
  // The same object can be opened again after Close, now for writing, so the read below is the
  // call in the wrong mode.
  file.Rewrite();
  std::string line;
  EXPECT_EQ(ErrnoOf([&] { file.ReadLine(line); }), EBADF);
}

// Two writers of one file (two instances of the program, in two sessions), on every system: the
// second waits while the first appends, then adds its own lines after the first's; a first that
// does not finish within the wait leaves the file busy, in the same words everywhere.
TEST_F(TextFileTest, ASecondWriterWaitsForTheFirstThenFindsTheFileBusy) {
  const std::string path = dir_.File("shared.txt");
  WriteFile(path, "old\r\n");
  {
    TextFile first(path);
    first.Append(TextFile::OnFailure::RestoreOld);
    first.WriteLine("first");
    // Cleared only when the second writer gets through Close, so a thread that stopped early
    // cannot pass for success. The main thread reads it only after join, which is why it needs no
    // lock.
    std::string message = "not run";
    std::thread second([&] {
      try {
        TextFile file(path);
        file.Append(TextFile::OnFailure::RestoreOld);
        file.WriteLine("second");
        file.Close();
        message.clear();
      } catch (const EInOutError& error) {
        message = error.Message();
      }
    });
    // Gives the second writer time to reach the held file. Its own wait must outlast this pause,
    // or it would report the file busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Close();
    second.join();
    EXPECT_EQ(message, "");
  }
  EXPECT_EQ(ReadFile(path), "old\r\nfirst\r\nsecond\r\n");

  TextFile holder(path);
  holder.Append();
  // The plain Rewrite matters most: it must find the file busy before truncating it, or the
  // holder's file would be emptied. The contents are compared again after the loop.
  const std::vector<std::function<void(TextFile&)>> writes = {
      [](TextFile& f) { f.Append(TextFile::OnFailure::RestoreOld); },
      [](TextFile& f) { f.Rewrite(TextFile::OnFailure::RestoreOld, 4); },
      [](TextFile& f) { f.Rewrite(); }};
  for (const auto& write : writes) {
    TextFile file(path);
    try {
      write(file);
      ADD_FAILURE() << "the held file was opened";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode(), EBUSY);
      EXPECT_NE(error.Message().find("ファイルは別のプログラムが書き込み中です"), std::string::npos)
          << error.Message();
    }
    EXPECT_TRUE(file.LeftAsItWas());
  }
  holder.Close();
  EXPECT_EQ(ReadFile(path), "old\r\nfirst\r\nsecond\r\n");
}

// A run of end marks that ends the file is removed before appending; every other byte stays,
// a 0x1A followed by data included.
TEST_F(TextFileTest, AppendRemovesOnlyTrailingEndMarks) {
  struct Case {
    std::string existing;
    std::string expected;
  };
  const std::string sub = "\x1A";
  // In "ab 1A cd 1A" only the last mark goes, since data follows the first. The run of 10000 marks
  // is longer than 8192 bytes, so the search backwards must not stop after one block of that size.
  // In the last case the final 8192 bytes are the z's and the end mark, with the leading mark just
  // before them, and that one must stay.
  std::vector<Case> cases = {
      {"", "x\r\n"},
      {"a\r\n", "a\r\nx\r\n"},
      {"ab", "abx\r\n"},
      {"ab" + sub + "cd", "ab" + sub + "cdx\r\n"},
      {"ab" + sub + "cd" + sub, "ab" + sub + "cdx\r\n"},
      {"ab" + sub + sub, "abx\r\n"},
      {sub, "x\r\n"},
      {sub + "a" + sub + sub + sub, sub + "ax\r\n"},
      {"ab" + std::string(10000, '\x1A'), "abx\r\n"},
      {std::string(9000, 'q') + sub + std::string(9000, '\x1A'), std::string(9000, 'q') + "x\r\n"},
      {sub + std::string(8191, 'z') + sub, sub + std::string(8191, 'z') + "x\r\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir_.File("append.txt");
    WriteFile(path, c.existing);
    TextFile file(path);
    file.Append();
    file.WriteLine("x");
    file.Close();
    EXPECT_EQ(ReadFile(path), c.expected) << "existing size " << c.existing.size();
  }
}

TEST_F(TextFileTest, ReadLineFollowsTheTextFileLineRule) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  using std::string_literals::operator""s;
  // CR ends a line and takes one directly following LF with it; an LF alone is data. So "a\r\n\nb"
  // gives "a" and "\nb", while "a\r\rb" has an empty line in the middle. A line end that closes
  // the file starts no further line, and 0x1A ends the text even straight after a CR. The literals
  // are split after \x1A because a following hex digit would join the escape.
  std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a\nb\n"}},
      {"a\rb", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a\n", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"a\r\n\nb", {"a", "\nb"}},
      {"a\r\nb\x1A"
       "c\r\n",
       {"a", "b"}},
      {"\x1A"
       "abc",
       {}},
      {"a\r\x1A\r\n", {"a"}},
      {"a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
  };
  for (const Case& c : cases) {
    std::string path = dir_.File("in.txt");
    WriteFile(path, c.contents);
    EXPECT_EQ(ReadAllLines(path), c.lines) << testing::PrintToString(c.contents);
  }
}

TEST_F(TextFileTest, LineEndsAndMarksAcrossBufferBoundariesAndLongLines) {
  // Taken from the class, so the cases stay on the boundary if the buffer size changes. In the
  // first, the CR has index b - 1 and the LF index b; a reader that forgot the CR on refilling
  // would return "\ny" as the second line.
  const std::size_t b = TextFile::kBufferSize;
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases = {
      // CR as the last byte of one buffer, its LF the first byte of the next
      {std::string(b - 1, 'x') + "\r\ny", {std::string(b - 1, 'x'), "y"}},
      // a line end that is exactly one buffer
      {std::string(b - 2, 'x') + "\r\n\r\n", {std::string(b - 2, 'x'), ""}},
      // the end mark as the first byte of a buffer
      {std::string(b, 'x') + "\x1A" + "z", {std::string(b, 'x')}},
      // a line three buffers long
      {std::string(3 * b + 5, 'y') + "\rz", {std::string(3 * b + 5, 'y'), "z"}},
  };
  for (const Case& c : cases) {
    std::string path = dir_.File("in.txt");
    WriteFile(path, c.contents);
    EXPECT_EQ(ReadAllLines(path), c.lines) << c.contents.size();
  }
}

TEST_F(TextFileTest, ReadingAtTheEndGivesEmptyLinesAndFileSizeIsTheWholeFile) {
  std::string path = dir_.File("in.txt");
  WriteFile(path,
            "ab\x1A"
            "cd");
  TextFile file(path);
  file.Reset();
  // All five bytes count, the mark and the "cd" behind it included, although reading stops after
  // "ab".
  EXPECT_EQ(file.FileSize(), 5);
  // Filled beforehand to show that ReadLine replaces the string rather than adding to it.
  std::string line = "junk";
  file.ReadLine(line);
  EXPECT_EQ(line, "ab");
  EXPECT_TRUE(file.Eof());
  file.ReadLine(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(file.Eof());
  file.Close();
}

}  // namespace
