#include "platform/linux/LockFileMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using platform::linux_services::LockFileMutex;

namespace {

class LockFileMutexTest : public ::testing::Test {
 protected:
  qntest::TempDir runtime_;
  qntest::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path()};
};

TEST_F(LockFileMutexTest, HeldWhileTheHolderLives) {
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779"));
  bool existed = true;
  LockFileMutex first = LockFileMutex::Create("Ident6779", existed);
  ASSERT_TRUE(first.Held());
  EXPECT_FALSE(existed);
  struct stat st {};
  ASSERT_EQ(stat((runtime_.Path() + "/Ident6779.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(LockFileMutex::Probe("Ident6779"));
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779")) << "probing does not take the lock";
  EXPECT_FALSE(LockFileMutex::Probe("Ident6780"));
  LockFileMutex second = LockFileMutex::Create("Ident6779", existed);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(second.Held());

  LockFileMutex moved = std::move(first);
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779"));
  moved.Close();
  EXPECT_FALSE(moved.Held());
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779"));
  LockFileMutex again = LockFileMutex::Create("Ident6779", existed);
  EXPECT_TRUE(again.Held());
  EXPECT_FALSE(existed);
}

TEST_F(LockFileMutexTest, FreeAtOnceWhenTheHolderIsKilled) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    bool existed = false;
    LockFileMutex lock = LockFileMutex::Create("Ident6779", existed);
    const char held = lock.Held() ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, 'y');

  EXPECT_TRUE(LockFileMutex::Probe("Ident6779"));
  bool existed = false;
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed).Held());
  EXPECT_TRUE(existed);

  kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779"));
  EXPECT_TRUE(LockFileMutex::Create("Ident6779", existed).Held());
  EXPECT_FALSE(existed);
}

TEST_F(LockFileMutexTest, ProgramsStartedByTheHolderDoNotKeepIt) {
  bool existed = false;
  LockFileMutex lock = LockFileMutex::Create("Ident6779", existed);
  ASSERT_TRUE(lock.Held());
  qntest::Child child({"sleep", "30"});
  lock.Close();
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779"));
}

TEST_F(LockFileMutexTest, NamesThatCouldLeaveTheDirectoryAreRefused) {
  const std::vector<std::string> names{
      "", ".", "..", "a/b", "/etc/passwd", "../escape", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(LockFileMutex::Probe(name));
    bool existed = true;
    EXPECT_FALSE(LockFileMutex::Create(name, existed).Held());
    EXPECT_FALSE(existed);
  }
  EXPECT_TRUE(std::filesystem::is_empty(runtime_.Path()));
}

TEST_F(LockFileMutexTest, WithoutRuntimeDirectoryUsesAPrivateDirectory) {
  qntest::TempDir tmp;
  qntest::ScopedEnv tmpdir("TMPDIR", tmp.Path());
  const std::string dir = tmp.Path() + "/quillnest-" + std::to_string(geteuid());
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative/dir")}) {
    qntest::ScopedEnv unset("XDG_RUNTIME_DIR", runtime);
    bool existed = true;
    LockFileMutex lock = LockFileMutex::Create("Ident6779", existed);
    ASSERT_TRUE(lock.Held());
    EXPECT_FALSE(existed);
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Ident6779.lock"));
    EXPECT_TRUE(LockFileMutex::Probe("Ident6779"));
  }

  // A directory that others could use, or a link in its place, is not used.
  qntest::ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  bool existed = true;
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed).Held());
  EXPECT_FALSE(existed);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  ASSERT_EQ(rename(dir.c_str(), (dir + "-real").c_str()), 0);
  ASSERT_EQ(symlink((dir + "-real").c_str(), dir.c_str()), 0);
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed).Held());
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779"));
}

}  // namespace
