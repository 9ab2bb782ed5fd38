// The POSIX side's own profile file engine: how it writes, replaces and fails.
#include "platform/core/runtime/ProfileStrings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <tuple>
#include <vector>

#include "tests/platform/core/runtime/IniTestDir.h"

namespace platform {
namespace {

using ProfileReadTest = IniTestDir;
using ProfileWriteTest = IniTestDir;

// The third argument comes back when the key is not found, so a lost key shows up as "<default>",
// which no case here ever writes.
std::string Read(const std::string& path, const char* section, const char* key) {
  return ReadProfileValue(section, key, "<default>", 1024, path);
}

// Each case compares the whole file byte for byte, so an edit that disturbs comments, spacing or
// line ends elsewhere fails it. Names match without regard to case while the spelling in the file
// stays: "ope" and "formopen" turn "FormOpen = 0 " into "FormOpen = 1", keeping the blanks around
// the equals sign and dropping the one after the old value.
TEST_F(ProfileWriteTest, ChangesOnlyWhatItMust) {
  struct Case {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"replace in place", "; settings\r\n[Ope]\r\nFormOpen = 0 \r\n\r\n[Form]\r\nTop=1\r\n", "ope",
       "formopen", "1", "; settings\r\n[Ope]\r\nFormOpen = 1\r\n\r\n[Form]\r\nTop=1\r\n"},
      {"replace an empty value", "[Ope]\r\nA=\r\nB=  \r\n", "Ope", "B", "2",
       "[Ope]\r\nA=\r\nB=2\r\n"},
      {"append key after the last key line", "[Ope]\r\nA=1\r\n; note\r\n\r\n[Form]\r\nTop=1\r\n",
       "Ope", "B", "2", "[Ope]\r\nA=1\r\nB=2\r\n; note\r\n\r\n[Form]\r\nTop=1\r\n"},
      {"append key to a section without keys", "[Ope]\r\n;A=1\r\n[Form]\r\n", "Ope", "A", "2",
       "[Ope]\r\nA=2\r\n;A=1\r\n[Form]\r\n"},
      {"append section", "[Ope]\r\nA=1\r\n", "Form", "Top", "74",
       "[Ope]\r\nA=1\r\n[Form]\r\nTop=74\r\n"},
      {"keys before any section belong to none", "A=1\r\n", "Ope", "A", "2",
       "A=1\r\n[Ope]\r\nA=2\r\n"},
      {"empty file", "", "Ope", "A", "1", "[Ope]\r\nA=1\r\n"},
      {"LF file without a final line end", "[Ope]\nA=1", "Ope", "B", "2", "[Ope]\nA=1\nB=2\n"},
      {"new section after a last line without line end", "[Ope]\nA=1", "Form", "Top", "1",
       "[Ope]\nA=1\n[Form]\nTop=1\n"},
      {"CR file", "[Ope]\rA=1\r", "Ope", "B", "2", "[Ope]\rA=1\rB=2\r"},
      {"first of two sections", "[Ope]\r\nA=1\r\n[ope]\r\nB=1\r\n", "Ope", "B", "2",
       "[Ope]\r\nA=1\r\nB=2\r\n[ope]\r\nB=1\r\n"},
      {"first of two keys", "[Ope]\r\nA=1\r\nA=2\r\n", "Ope", "A", "3", "[Ope]\r\nA=3\r\nA=2\r\n"},
      // A new line ends as the line before it, so no end joins with what follows it.
      {"new key before a blank line, first line ending in CR", "[Ope]\rA=1\n\n[Form]\n", "Ope", "B",
       "2", "[Ope]\rA=1\nB=2\n\n[Form]\n"},
      {"new key after a line ending in CR", "[Ope]\r\nA=1\r\r\n[Form]\r\n", "Ope", "C", "3",
       "[Ope]\r\nA=1\rC=3\r\r\n[Form]\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF[Ope]\r\nA=1\r\n", "Ope", "A", "2",
       "\xEF\xBB\xBF[Ope]\r\nA=2\r\n"},
      {"byte-order mark, new key", "\xEF\xBB\xBF[Ope]\nA=1\n", "Ope", "B", "2",
       "\xEF\xBB\xBF[Ope]\nA=1\nB=2\n"},
      {"byte-order mark alone", "\xEF\xBB\xBF", "Ope", "A", "1", "\xEF\xBB\xBF[Ope]\r\nA=1\r\n"},
  };
  // The cases share one file name, so each Put starts the file afresh. Reading back also shows
  // that reader and writer pick the same entry among duplicates: with A=1 and A=2 in one section,
  // writing 3 changes the first, and the read gives 3 rather than 2.
  for (const auto& c : cases) {
    Put("s.ini", c.before);
    ASSERT_TRUE(WriteProfileValue(c.section, c.key, c.value, Path("s.ini"))) << c.what;
    EXPECT_EQ(Get("s.ini"), c.after) << c.what;
    EXPECT_EQ(Read(Path("s.ini"), c.section, c.key), c.value) << c.what;
  }
  EXPECT_EQ(EntryCount(), 1u);
}

// A new file gets the mode a plain create would give: 0666 without the bits of umask 027 is 0640.
// A temporary file made private with 0600 and renamed into place would fail this.
TEST_F(ProfileWriteTest, CreatesTheFileWithPermissionsFromTheUmask) {
  mode_t saved = ::umask(027);
  bool ok = WriteProfileValue("Ope", "FormOpen", "1", Path("new.ini"));
  ::umask(saved);
  // Checked only after the old umask is back, since a failed ASSERT leaves the function at once
  // and the umask belongs to the whole process.
  ASSERT_TRUE(ok);
  EXPECT_EQ(Get("new.ini"), "[Ope]\r\nFormOpen=1\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path("new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Mode 0604 lets others read but not the group, which the usual umasks don't produce, so it can
// survive only if the writer carries it over to the replacement.
TEST_F(ProfileWriteTest, KeepsTheModeOfTheFileItReplaces) {
  Put("s.ini", "[Ope]\r\nA=1\r\n");
  ASSERT_EQ(::chmod(Path("s.ini").c_str(), 0604), 0);
  ASSERT_TRUE(WriteProfileValue("Ope", "A", "2", Path("s.ini")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("s.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(Get("s.ini"), "[Ope]\r\nA=2\r\n");
}

// Renaming a new file onto the link's own path would turn the link into a plain file and leave
// real.ini with the old value; the writer has to resolve the link first.
TEST_F(ProfileWriteTest, WritesThroughALinkToTheFileItNames) {
  Put("real.ini", "[Ope]\r\nA=1\r\n");
  std::filesystem::create_symlink("real.ini", Path("link.ini"));
  ASSERT_TRUE(WriteProfileValue("Ope", "A", "2", Path("link.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ini")));
  EXPECT_EQ(Get("real.ini"), "[Ope]\r\nA=2\r\n");

  // A link to a file yet to be made (through a second link) makes that file.
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_symlink("sub/hop.ini", Path("dangling.ini"));
  // A relative target counts from the folder holding the link, so this one leads to sub/made.ini,
  // not to made.ini beside dangling.ini.
  std::filesystem::create_symlink("made.ini", Path("sub/hop.ini"));
  ASSERT_TRUE(WriteProfileValue("Ope", "A", "1", Path("dangling.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("sub/hop.ini")));
  EXPECT_EQ(Get("sub/made.ini"), "[Ope]\r\nA=1\r\n");
}

// Temporaries that killed writers left beside the file go at the next write; other files, and
// those of processes still running, stay. A write killed part-way leaves none of its own.
TEST_F(ProfileWriteTest, TemporariesOfKilledWritersDoNotStay) {
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  // Until it is waited for, the ended child remains a zombie and its process id still counts as
  // existing.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".s.ini." + std::to_string(gone) + "-3.tmp";
  // The parent of the test process serves as a live writer that is not this process itself.
  const std::string running = ".s.ini." + std::to_string(::getppid()) + "-1.tmp";
  // Near misses of the temporary name: an id that is not a number, another file's temporary, and a
  // name without the leading dot.
  const std::vector<std::string> others = {".s.ini.x-1.tmp",
                                           ".t.ini." + std::to_string(gone) + "-1.tmp",
                                           "s.ini." + std::to_string(gone) + "-1.tmp"};
  Put("s.ini", "[Ope]\r\nA=1\r\n");
  for (const std::string& name : others) Put(name, "");
  Put(stale, "");
  Put(running, "");
  ASSERT_TRUE(WriteProfileValue("Ope", "A", "2", Path("s.ini")));
  EXPECT_FALSE(std::filesystem::exists(Path(stale)));
  EXPECT_TRUE(std::filesystem::exists(Path(running)));
  for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
  for (const std::string& name : others) std::filesystem::remove(Path(name));
  std::filesystem::remove(Path(running));

  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  // The child shares the test folder on disk, so it must leave through _exit or the signal, never
  // by returning into the test framework, whose teardown would run a second time. The hook it sets
  // exists only in its own copy of memory.
  if (writer == 0) {
    SetProfileWriteCallForTesting([](int, const char*, std::size_t) -> std::ptrdiff_t {
      ::raise(SIGKILL);
      return -1;
    });
    WriteProfileValue("Ope", "A", "3", Path("s.ini"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // Death by SIGKILL proves the hook was reached; a child that never called it would exit
  // normally. The signal can't be caught, so no cleanup code ran before the count below.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(Get("s.ini"), "[Ope]\r\nA=2\r\n");
}

// The folder still allows a rename over the file, so the writer must heed the file's own mode.
// Value "1" is already there: the permission check has to come before any shortcut for unchanged
// content.
TEST_F(ProfileWriteTest, ReadOnlyFileFailsEvenForAnUnchangedValue) {
  Put("s.ini", "[Ope]\r\nA=1\r\n");
  ASSERT_EQ(::chmod(Path("s.ini").c_str(), 0444), 0);
  for (const char* value : {"2", "1"}) {
    errno = 0;
    EXPECT_FALSE(WriteProfileValue("Ope", "A", value, Path("s.ini"))) << value;
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Get("s.ini"), "[Ope]\r\nA=1\r\n");
  }
  EXPECT_EQ(EntryCount(), 1u);
}

// Writes the first half of what it is given, then fails as a full disk would.
std::ptrdiff_t WriteHalfThenFail(int fd, const char* data, std::size_t size) {
  // The state lives between calls: the first call writes half, the next fails and resets it, ready
  // for another write. A single byte has no half to write, so it fails at once.
  static bool wroteHalf = false;
  if (!wroteHalf && size > 1) {
    wroteHalf = true;
    return ::write(fd, data, size / 2);
  }
  wroteHalf = false;
  errno = ENOSPC;
  return -1;
}

// A folder without write permission takes no new file; the writable file in it is left alone
// when nothing changes, and rewritten in place when something does.
TEST_F(ProfileWriteTest, DirectoryWithoutWritePermissionWritesTheFileInPlace) {
  Put("s.ini", "[Ope]\r\nA=1\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(Path("s.ini").c_str(), &before), 0);
  // Mode 0555 forbids both creating and renaming entries here, while files inside stay writable by
  // their own modes.
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
  errno = 0;
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "2", Path("new.ini")));
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(WriteProfileValue("Ope", "A", "1", Path("s.ini")));
  EXPECT_TRUE(WriteProfileValue("Ope", "A", "2", Path("s.ini")));
  EXPECT_TRUE(WriteProfileValue("Form", "Top", "74", Path("s.ini")));
  EXPECT_EQ(Get("s.ini"), "[Ope]\r\nA=2\r\n[Form]\r\nTop=74\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(Path("s.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a replacement
  EXPECT_EQ(EntryCount(), 1u);

  // A failure part-way puts the old content back.
  SetProfileWriteCallForTesting(&WriteHalfThenFail);
  errno = 0;
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "3", Path("s.ini")));
  EXPECT_EQ(errno, ENOSPC);
  SetProfileWriteCallForTesting(nullptr);
  // If the 28 bytes go out in one call, half is 14, which is past the changed digit at offset 9,
  // so a missing restore would show.
  EXPECT_EQ(Get("s.ini"), "[Ope]\r\nA=2\r\n[Form]\r\nTop=74\r\n");
}

TEST_F(ProfileWriteTest, OtherFailuresReportTheirCause) {
  errno = 0;
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "1", Path("no/such/dir.ini")));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "1", dir_.Path()));
  EXPECT_EQ(errno, EISDIR);
  Put("s.ini", "[Ope]\r\nA=1\r\n");
  // A line break in any of the three would spill into further lines; the first value would even
  // start a section [X]. Each is refused before the file changes.
  for (auto [section, key, value] :
       {std::tuple{"Ope", "A", "1\r\n[X]"}, {"Ope", "A\nB", "1"}, {"O\rpe", "A", "1"}}) {
    errno = 0;
    EXPECT_FALSE(WriteProfileValue(section, key, value, Path("s.ini")));
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(Get("s.ini"), "[Ope]\r\nA=1\r\n");
}

// The half-written bytes must land in a separate file that takes the old one's place only once
// complete.
TEST_F(ProfileWriteTest, FailureMidwayLeavesTheOldFileWhole) {
  const std::string old = "; keep\r\n[Ope]\r\nA=1\r\nB=22222222\r\n";
  Put("s.ini", old);
  SetProfileWriteCallForTesting(&WriteHalfThenFail);
  errno = 0;
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "2", Path("s.ini")));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(Get("s.ini"), old);
  EXPECT_EQ(EntryCount(), 1u);  // the temporary file is gone

  SetProfileWriteCallForTesting(nullptr);
  // The same write succeeds once the hook is gone, so the failure left nothing behind that blocks
  // later writes.
  EXPECT_TRUE(WriteProfileValue("Ope", "A", "2", Path("s.ini")));
  EXPECT_EQ(Get("s.ini"), "; keep\r\n[Ope]\r\nA=2\r\nB=22222222\r\n");
}

}  // namespace
}  // namespace platform
