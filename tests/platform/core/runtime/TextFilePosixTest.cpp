// TextFile on POSIX files: permissions, owners, links, pipes and devices.
#include "platform/core/runtime/TextFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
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

class TextFilePosixTest : public ::testing::Test {
 protected:
  qntest::TempDir dir_;
};

TEST_F(TextFilePosixTest, CreatedFileHonoursUmaskAndDescriptorIsCloseOnExec) {
  std::string path = dir_.File("mode.txt");
  mode_t old = ::umask(027);
  TextFile file(path);
  file.Rewrite();
  ::umask(old);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != path) continue;
    int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    found = true;
  }
  EXPECT_TRUE(found);
  file.Close();
}

TEST_F(TextFilePosixTest, AFileWithoutWriteBitsIsReadOnlyForEveryone) {
  std::string path = dir_.File("ro.txt");
  WriteFile(path, "keep");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  EXPECT_EQ(ErrnoOf([&] { TextFile(path).Rewrite(); }), EACCES);
  EXPECT_EQ(ErrnoOf([&] { TextFile(path).Append(); }), EACCES);
  EXPECT_EQ(ReadFile(path), "keep");
  TextFile reader(path);
  reader.Reset();  // reading is still fine
  reader.Close();
}

TEST_F(TextFilePosixTest, ANamedPipeWithoutReaderFailsInsteadOfBlocking) {
  std::string path = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(ErrnoOf([&] { TextFile(path).Rewrite(); }), ENXIO);
}

TEST_F(TextFilePosixTest, WritingToAFullDeviceFailsWithNoSpace) {
  // Small output fails when it is written out at the latest: on Close.
  {
    TextFile file("/dev/full");
    file.Rewrite();
    file.WriteLine("abc");
    EXPECT_EQ(ErrnoOf([&] { file.Close(); }), ENOSPC);
    EXPECT_FALSE(file.IsOpen());
  }
  // Output beyond the buffer fails while writing; the destructor then closes without raising.
  {
    TextFile file("/dev/full");
    file.Append();
    EXPECT_EQ(ErrnoOf([&] { file.Write(std::string(3 * TextFile::kBufferSize, 'x')); }), ENOSPC);
  }
  try {
    TextFile file("/dev/full");
    file.Rewrite();
    file.Write("abc");
    file.Close();
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("ファイルに書き込めません: /dev/full"), std::string::npos)
        << e.Message();
  }
}

// Root ignores permission bits, so these run as an unprivileged user.
TEST_F(TextFilePosixTest, NoPermissionRaisesAccessDenied) {
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
  std::string readOnly = dir_.File("readonly.txt");
  std::string secret = dir_.File("secret.txt");
  WriteFile(readOnly, "keep\r\n");
  WriteFile(secret, "hidden\r\n");
  ::chmod(readOnly.c_str(), 0444);
  ::chmod(secret.c_str(), 0);
  std::string lockedDir = dir_.File("locked");
  std::filesystem::create_directory(lockedDir);
  std::filesystem::permissions(lockedDir, std::filesystem::perms(0555));

  // The control shows the unprivileged user reaches the files at all.
  std::optional<int> control = qntest::ErrnoAsUnprivileged([&] {
    TextFile file(readOnly);
    file.Reset();
    file.Close();
  });
  if (!control || *control != 0) GTEST_SKIP() << "cannot run as an unprivileged user here";

  EXPECT_EQ(qntest::ErrnoAsUnprivileged([&] { TextFile(readOnly).Rewrite(); }), EACCES);
  EXPECT_EQ(qntest::ErrnoAsUnprivileged([&] { TextFile(readOnly).Append(); }), EACCES);
  EXPECT_EQ(qntest::ErrnoAsUnprivileged([&] { TextFile(secret).Reset(); }), EACCES);
  EXPECT_EQ(qntest::ErrnoAsUnprivileged([&] { TextFile(lockedDir + "/new.txt").Rewrite(); }),
            EACCES);
  EXPECT_EQ(ReadFile(readOnly), "keep\r\n");
  EXPECT_FALSE(std::filesystem::exists(lockedDir + "/new.txt"));
}

// A failed output with RestoreOld leaves the file byte for byte as it was: cut back after an
// append (its end marks back), untouched by a rewrite, with no temporary left beside it.
TEST_F(TextFilePosixTest, AFailedOutputThatRestoresLeavesTheFileAsItWas) {
  const std::string big(112000, 'y');
  const std::string old = "first line\r\nsecond li" + std::string(3, '\x1A');
  struct Case {
    std::string name;
    bool append;
    std::string text;  // written with one WriteLine
    bool closeIt;      // false: the file is destroyed without Close, as on an exception
    rlim_t room;       // bytes beyond the old size that the disk still takes
  };
  const std::vector<Case> cases = {
      {"append, fails while writing", true, big, true, 10000},
      {"append, fails on close", true, "short", true, 2},
      {"append, abandoned", true, "short", false, 1 << 20},
      {"rewrite, fails while writing", false, big, true, 10000},
      {"rewrite, fails on close", false, std::string(200, 'z'), true, 0},
      {"rewrite, abandoned", false, "short", false, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("capture.txt");
    WriteFile(path, old);
    ::chmod(path.c_str(), 0640);
    int error = 0;
    bool leftAsItWas = false;
    {
      qntest::FileSizeLimit nearlyFull(old.size() + c.room);
      TextFile file(path);
      error = ErrnoOf([&] {
        if (c.append) {
          file.Append(TextFile::OnFailure::RestoreOld);
        } else {
          file.Rewrite(TextFile::OnFailure::RestoreOld);
        }
        file.WriteLine(c.text);
        if (c.closeIt) file.Close();
      });
      leftAsItWas = file.LeftAsItWas();
    }
    if (c.closeIt) {
      EXPECT_EQ(error, EFBIG);
    }
    EXPECT_TRUE(leftAsItWas);
    EXPECT_EQ(ReadFile(path), old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(qntest::Names(dir_.Path()), std::vector<std::string>{"capture.txt"});
  }
  // Without RestoreOld the bytes written so far stay, and the file says so.
  const std::string path = dir_.File("capture.txt");
  WriteFile(path, "old\r\n");
  qntest::FileSizeLimit nearlyFull(5 + 100);
  TextFile file(path);
  EXPECT_EQ(ErrnoOf([&] {
              file.Append();
              file.WriteLine(big);
            }),
            EFBIG);
  EXPECT_FALSE(file.LeftAsItWas());
}

// A rewrite that restores goes through a new file: it keeps the old file's mode and owner,
// writes a link's target (the link stays), creates a dangling link's target, and leaves the
// folder as it found it.
TEST_F(TextFilePosixTest, ARewriteThatRestoresKeepsModeOwnerAndLinks) {
  const std::string real = dir_.File("real.txt");
  const std::string link = dir_.File("link.txt");
  WriteFile(real, "old\r\n");
  ::chmod(real.c_str(), 0604);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
  }
  std::filesystem::create_symlink("real.txt", link);

  TextFile file(link);
  file.Rewrite(TextFile::OnFailure::RestoreOld);
  file.WriteLine("new");
  file.Close();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }

  const std::string dangling = dir_.File("dangling.txt");
  std::filesystem::create_symlink("made.txt", dangling);
  TextFile made(dangling);
  made.Rewrite(TextFile::OnFailure::RestoreOld);
  made.WriteLine("made");
  made.Close();
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadFile(dir_.File("made.txt")), "made\r\n");
  EXPECT_EQ(qntest::Names(dir_.Path()),
            (std::vector<std::string>{"dangling.txt", "link.txt", "made.txt", "real.txt"}));
}

// A pipe whose reader stops reading: the write gives up after a bounded wait instead of
// holding the program, and at once when the program is ending (a signal handler abandons the
// waits). Appending to a pipe that is read works: there is no end to seek.
TEST_F(TextFilePosixTest, APipeThatIsNotReadCannotHoldAWrite) {
  const std::string path = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string text(1 << 20, 'p');
  {
    TextFile file(path);
    EXPECT_EQ(ErrnoOf([&] {
                file.Rewrite(TextFile::OnFailure::RestoreOld);
                file.WriteLine(text);
                file.Close();
              }),
              ETIMEDOUT);
    EXPECT_FALSE(file.LeftAsItWas());
    char drain[65536];
    while (::read(reader, drain, sizeof drain) > 0) {
    }
  }

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction action {};
    action.sa_handler = [](int) { platform::FileDescriptor::AbandonWaits(); };
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(1);
    const int error = ErrnoOf([&] {
      TextFile file(path);
      file.Rewrite();
      file.WriteLine(text);
      file.Close();
    });
    ::_exit(error == EINTR ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  while (::read(reader, std::array<char, 65536>().data(), 65536) > 0) {
  }

  TextFile file(path);
  file.Append();
  file.WriteLine("to the reader");
  file.Close();
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 15);
  EXPECT_EQ(std::string(got, 15), "to the reader\r\n");
  ::close(reader);
}

// Appending needs write access only; the end marks are looked for only where the file may be
// read. Root may read anything, so this runs as an unprivileged user.
TEST_F(TextFilePosixTest, AppendToAWriteOnlyFile) {
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
  const std::string path = dir_.File("write-only.txt");
  WriteFile(path, "old\x1A");
  ::chmod(path.c_str(), 0222);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  std::optional<int> error = qntest::ErrnoAsUnprivileged([&] {
    TextFile file(path);
    file.Append();
    file.WriteLine("new");
    file.Close();
  });
  if (!error) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*error, 0);
  EXPECT_EQ(ReadFile(path), "old\x1Anew\r\n");
}

// Two writers of one file (two instances of the program, in two sessions): the second waits
// while the first writes, then finds the file as the first left it, also when the first put a
// new file in its place; when the first does not finish within the wait, the file is busy.
TEST_F(TextFilePosixTest, ASecondWriterWaitsForTheFirstOrFindsTheFileBusy) {
  const std::string path = dir_.File("shared.txt");
  for (bool firstRewrites : {false, true}) {
    SCOPED_TRACE(firstRewrites ? "the first rewrites" : "the first appends");
    WriteFile(path, "old\r\n");
    TextFile first(path);
    if (firstRewrites) {
      first.Rewrite(TextFile::OnFailure::RestoreOld);
    } else {
      first.Append(TextFile::OnFailure::RestoreOld);
    }
    first.WriteLine(std::string(100000, 'a'));
    int error = -1;
    std::thread second([&] {
      error = ErrnoOf([&] {
        TextFile file(path);
        file.Append(TextFile::OnFailure::RestoreOld);
        file.WriteLine("second");
        file.Close();
      });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.Close();
    second.join();
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(ReadFile(path) ==
                (firstRewrites ? "" : "old\r\n") + std::string(100000, 'a') + "\r\nsecond\r\n");
  }

  WriteFile(path, "old\r\n");
  TextFile holder(path);
  holder.Append();
  for (bool rewrite : {false, true}) {
    TextFile file(path);
    EXPECT_EQ(ErrnoOf([&] {
                rewrite ? file.Rewrite(TextFile::OnFailure::RestoreOld, 4)
                        : file.Append(TextFile::OnFailure::RestoreOld);
              }),
              EBUSY);
    EXPECT_TRUE(file.LeftAsItWas());
  }
  holder.Close();
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

// A new file that another process created meanwhile is not replaced: the one who made it
// first keeps it, and the second learns that the file exists now.
TEST_F(TextFilePosixTest, ANewFileDoesNotReplaceOneThatAppearedMeanwhile) {
  const std::string path = dir_.File("new.txt");
  TextFile file(path);
  file.Rewrite(TextFile::OnFailure::RestoreOld);
  file.WriteLine("second");
  WriteFile(path, "first\r\n");
  EXPECT_EQ(ErrnoOf([&] { file.Close(); }), EEXIST);
  EXPECT_TRUE(file.LeftAsItWas());
  EXPECT_EQ(ReadFile(path), "first\r\n");
  EXPECT_EQ(qntest::Names(dir_.Path()), std::vector<std::string>{"new.txt"});
}

// A user who may write the file but not its folder overwrites it in place. On a nearly full
// disk the old content must survive a new one that does not fit, and a new one that fits
// replaces it whole.
TEST_F(TextFilePosixTest, AnOverwriteInPlaceOnANearlyFullDiskKeepsTheOldContent) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
  const std::string mount = dir_.File("small");
  std::filesystem::create_directory(mount);
  ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
      << std::strerror(errno);
  const std::string path = mount + "/capture.txt";
  const std::string old(30000, 'o');
  struct Case {
    std::size_t newSize;
    int error;
  };
  for (const Case& c : {Case{70000, ENOSPC}, Case{50000, 0}, Case{20000, 0}}) {
    SCOPED_TRACE(c.newSize);
    WriteFile(path, old);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const std::string text(c.newSize - 2, 'n');
    std::optional<int> error = qntest::ErrnoAsUnprivileged([&] {
      TextFile file(path);
      try {
        file.Rewrite(TextFile::OnFailure::RestoreOld, static_cast<std::int64_t>(c.newSize));
        file.WriteLine(text);
        file.Close();
      } catch (const EInOutError&) {
        if (!file.LeftAsItWas()) throw std::runtime_error("the old content is gone");
        throw;
      }
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.error);
    EXPECT_TRUE(ReadFile(path) == (c.error ? old : text + "\r\n"));
  }
  ::umount2(mount.c_str(), MNT_DETACH);
}

}  // namespace
