#include "platform/linux/LockFileMutex.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using platform::linux_services::DisplayKey;
using platform::linux_services::LockFileMutex;
using platform::linux_services::SessionDisplayKey;

namespace {

// Runs `body` in a child process and waits until it reports 'y' (ready) or 'n'; the child then
// lives until it is killed. Returns the child's pid, or -1 when it said 'n'.
template <class Body>
pid_t Holder(Body body) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const char answer = body() ? 'y' : 'n';
    // The child leaves with _exit so that it does not run the cleanup of the test program it was
    // forked from.
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  // The parent gives up its write end before reading; otherwise a child that died without
  // answering would leave the read waiting forever.
  close(ready[1]);
  char answer = 0;
  const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  // The test for a positive pid matters after a failed fork, as kill with -1 would signal every
  // process it may reach.
  if (!ok && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  // Once the child is reaped its descriptors are closed, so a Probe right after this call sees the
  // guard as free.
  waitpid(pid, nullptr, 0);
}

// Runs `action` in a child process as the user `uid`; whether it returned true there.
template <class Action>
bool AsUser(uid_t uid, Action action) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(2);
    }
    _exit(action() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class LockFileMutexTest : public ::testing::Test {
 protected:
  LockFileMutexTest() {
    scope_.uid = geteuid();
    scope_.home = home_.Path();
    scope_.display = ":qn-test-" + std::to_string(getpid());
    // A temporary folder of the test's own, sticky and open to all as /tmp is.
    scope_.temp = temp_.Path();
    chmod(temp_.Path().c_str(), 01777);
  }
  std::string LockFile(const std::string& name) const {
    return home_.Path() + "/.cache/quillnest/" + scope_.display + "." + name + ".lock";
  }

  qntest::TempDir home_;
  qntest::TempDir temp_;
  LockFileMutex::Scope scope_;
};

TEST_F(LockFileMutexTest, HeldWhileTheHolderLives) {
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));
  // Starts as the opposite of the expected answer, which shows that Create sets it.
  bool existed = true;
  LockFileMutex first = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  ASSERT_TRUE(first.HeldBySocket());
  ASSERT_TRUE(first.HeldByFile());
  EXPECT_FALSE(existed);
  struct stat st {};
  ASSERT_EQ(stat(LockFile("Ident6779").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_.Path() + "/.cache/quillnest").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_)) << "probing does not take it";
  EXPECT_FALSE(LockFileMutex::Probe("Ident6780", scope_));
  LockFileMutex::Scope otherDisplay = scope_;
  otherDisplay.display += "1";
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", otherDisplay));
  LockFileMutex second = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(second.Held());

  // The move hands over the guard without a gap: the source holds nothing afterwards, and closing
  // the new owner frees it.
  LockFileMutex moved = std::move(first);
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  moved.Close();
  EXPECT_FALSE(moved.Held());
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));
  LockFileMutex again = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  EXPECT_TRUE(again.Held());
  EXPECT_FALSE(existed);
}

TEST_F(LockFileMutexTest, FreeAtOnceWhenTheHolderIsKilled) {
  const pid_t holder = Holder([&] {
    bool existed = false;
    // Static, because the child goes on living after this body returns; a local lock would be
    // destroyed on return and free the guard.
    static LockFileMutex lock;
    lock = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
    return lock.Held();
  });
  ASSERT_GT(holder, 0);
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  bool existed = false;
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
  EXPECT_TRUE(existed);

  Kill(holder);
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));
  EXPECT_TRUE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
  EXPECT_FALSE(existed);
}

TEST_F(LockFileMutexTest, ProgramsStartedByTheHolderDoNotKeepIt) {
  bool existed = false;
  LockFileMutex lock = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  ASSERT_TRUE(lock.Held());
  // The program starts while the guard is held and outlives the check. Had it inherited the socket
  // or the lock file, the guard would still be taken after Close.
  qntest::Child child({"sleep", "30"});
  lock.Close();
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));
}

TEST_F(LockFileMutexTest, NamesThatCouldLeaveTheDirectoryAreRefused) {
  // The explicit length 3 keeps the zero byte inside the last name; without it the string would
  // end after "a".
  const std::vector<std::string> names{
      "", ".", "..", "a/b", "/etc/passwd", "../escape", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(LockFileMutex::Probe(name, scope_));
    bool existed = true;
    EXPECT_FALSE(LockFileMutex::Create(name, existed, nullptr, scope_).Held());
    // A refused name is not reported as a running holder, so a caller can tell the two apart.
    EXPECT_FALSE(existed);
  }
  // The refusal comes before any folder is created.
  EXPECT_TRUE(std::filesystem::is_empty(home_.Path()));
}

// The guard of a process started without a runtime directory, with another home or temporary
// directory in its environment, is the same guard. The runtime folder holds a guard of its own
// besides.
TEST_F(LockFileMutexTest, TheEnvironmentPlaysNoPart) {
  // This form reduces to the display of scope_: the "unix" before the colon and the screen number
  // after the dot are dropped.
  qntest::ScopedEnv display("DISPLAY", "unix" + scope_.display + ".0");
  qntest::TempDir runtime;
  std::optional<qntest::ScopedEnv> env;
  env.emplace("XDG_RUNTIME_DIR", runtime.Path());
  bool existed = true;
  // Without a scope argument the guard is that of the running process, so its lock file lies in
  // the user's real home and not in home_.
  LockFileMutex lock = LockFileMutex::Create("Ident6779", existed);
  ASSERT_TRUE(lock.Held());
  EXPECT_TRUE(lock.HeldInRuntimeFolder());
  EXPECT_EQ(qntest::Names(runtime.Path()),
            std::vector<std::string>{"quillnest.:" + scope_.display.substr(1) + ".Ident6779.lock"});
  // The first override is undone before the next one for the same variable is made, so each
  // restores the value it found.
  env.reset();
  qntest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  qntest::ScopedEnv home("HOME", home_.Path());
  qntest::ScopedEnv tmp("TMPDIR", home_.Path());
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779"));
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed).Held());
  EXPECT_TRUE(existed);
  const LockFileMutex::Scope real = LockFileMutex::Scope::OfThisProcess();
  // No temporary directory covers this file, so it is removed by hand.
  std::filesystem::remove(real.home + "/.cache/quillnest/" + real.display + ".Ident6779.lock");
}

TEST(DisplayKeyTest, OneDisplayHasOneKey) {
  EXPECT_EQ(DisplayKey(":0"), ":0");
  EXPECT_EQ(DisplayKey(":0.1"), ":0");
  EXPECT_EQ(DisplayKey("unix:0"), ":0");
  EXPECT_EQ(DisplayKey("localhost:10.0"), ":10");
  EXPECT_EQ(DisplayKey("host.example:2.0"), "host.example:2");
  EXPECT_EQ(DisplayKey(""), "");
  // Slashes become underscores because the key is used within a file name.
  EXPECT_EQ(DisplayKey("/tmp/launch/org:0"), "_tmp_launch_org:0");
  // A protocol, or the server's socket itself, names the same display.
  EXPECT_EQ(DisplayKey("unix/unix:81"), ":81");
  EXPECT_EQ(DisplayKey("unix/:81.0"), ":81");
  EXPECT_EQ(DisplayKey("tcp/host.example:2"), "host.example:2");
  EXPECT_EQ(DisplayKey("/tmp/.X11-unix/X81"), ":81");
}

// Native and Xwayland starts in one Wayland session must find each other.
TEST(DisplayKeyTest, AWaylandSessionIsKeyedByItsWaylandDisplay) {
  // The Wayland display wins whenever it is set, so the X display makes no difference. An empty
  // value counts as not set.
  EXPECT_EQ(SessionDisplayKey("wayland-1", ":0"), "wayland:wayland-1");
  EXPECT_EQ(SessionDisplayKey("wayland-1", nullptr), "wayland:wayland-1");
  EXPECT_EQ(SessionDisplayKey("/run/user/1000/wayland-0", nullptr),
            "wayland:_run_user_1000_wayland-0");
  EXPECT_EQ(SessionDisplayKey("", ":0.0"), ":0");
  EXPECT_EQ(SessionDisplayKey(nullptr, nullptr), "");
  // The socket's full path: one name in two runtime folders is two sessions.
  EXPECT_EQ(SessionDisplayKey("wayland-1", nullptr, "/run/user/1000"),
            "wayland:_run_user_1000_wayland-1");
  EXPECT_EQ(SessionDisplayKey("wayland-1", nullptr, "/run/user/1000/"),
            "wayland:_run_user_1000_wayland-1");
  // A full path already names the socket, so the runtime folder is left out of the key.
  EXPECT_EQ(SessionDisplayKey("/run/user/1000/wayland-1", nullptr, "/elsewhere"),
            "wayland:_run_user_1000_wayland-1");
  // The two folders differ only in their 66th character, so simply cutting the path would give
  // both the same key. The limit of 32 is just the length of "wayland:_run_user_1000_wayland-1",
  // which is kept whole.
  const std::string deep = "/tmp/" + std::string(60, 'd');
  const std::string a = SessionDisplayKey("wayland-1", nullptr, (deep + "a").c_str());
  const std::string b = SessionDisplayKey("wayland-1", nullptr, (deep + "b").c_str());
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), 32u) << a;
}

// Another local user can bind the socket's name first and can change nothing in our home: the
// lock file holds the guard alone then. Needs root to act as that other user.
TEST_F(LockFileMutexTest, AnotherUserCannotTakeOrSwitchOffTheGuard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const pid_t squatter = Holder([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return false;
    const std::string path = std::string(1, '\0') + "quillnest/" + std::to_string(scope_.uid) +
                             "/" + scope_.display + "/Ident6779";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    return bind(fd, reinterpret_cast<sockaddr*>(&address),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())) == 0 &&
           listen(fd, 8) == 0;
  });
  ASSERT_GT(squatter, 0);
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_)) << "another user's socket is not ours";
  bool existed = true;
  LockFileMutex first = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(first.HeldBySocket());
  EXPECT_TRUE(first.HeldByFile());
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
  EXPECT_TRUE(existed);
  first.Close();

  // A home directory or lock directory that others could change is not used: with the socket
  // taken as well, the user's folder in the temporary folder holds the guard; where that
  // cannot be used either, there is no guard, and the reasons say why.
  for (const char* dir : {"", "/.cache/quillnest"}) {
    SCOPED_TRACE(dir);
    const std::string path = home_.Path() + dir;
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    LockFileMutex held = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
    EXPECT_FALSE(held.HeldInHome());
    EXPECT_TRUE(held.HeldInTemporaryFolder());
    EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
    EXPECT_TRUE(existed);
    held.Close();
    ASSERT_EQ(chmod(temp_.Path().c_str(), 0777), 0);
    std::string why;
    EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, &why, scope_).Held());
    EXPECT_FALSE(existed);
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
    EXPECT_NE(why.find("private"), std::string::npos) << why;
    EXPECT_NE(why.find("not sticky"), std::string::npos) << why;
    ASSERT_EQ(chmod(temp_.Path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  }
  const std::string dir = home_.Path() + "/.cache/quillnest";
  ASSERT_EQ(rename(dir.c_str(), (dir + "-real").c_str()), 0);
  ASSERT_EQ(symlink((dir + "-real").c_str(), dir.c_str()), 0);
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).HeldInHome());
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));

  // The user's runtime folder, private to the user, keeps the guard then.
  qntest::TempDir runtime;
  scope_.runtime = runtime.Path();
  LockFileMutex held = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(held.HeldInRuntimeFolder());
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
  EXPECT_TRUE(existed);
  held.Close();
  // Not one that others may change.
  ASSERT_EQ(chmod(runtime.Path().c_str(), 0777), 0);
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).HeldInRuntimeFolder());
  Kill(squatter);
}

// Without a runtime folder or a home (a user like nobody, started outside a login session),
// a folder of the user's own in the temporary folder holds the guard; another user can neither
// take its name from us nor hold the guard there.
TEST_F(LockFileMutexTest, WithoutRuntimeFolderOrHomeAFolderInTheTemporaryFolderHoldsIt) {
  scope_.home.clear();
  scope_.runtime.clear();
  const std::string mine = temp_.Path() + "/quillnest-" + std::to_string(scope_.uid);
  bool existed = true;
  {
    LockFileMutex first = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(first.HeldInTemporaryFolder());
    struct stat st {};
    ASSERT_EQ(lstat(mine.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
    EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
    EXPECT_TRUE(existed);
  }
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));
  // A temporary folder that others may write but that is not sticky is not used.
  ASSERT_EQ(chmod(temp_.Path().c_str(), 0777), 0);
  EXPECT_FALSE(
      LockFileMutex::Create("Ident6779", existed, nullptr, scope_).HeldInTemporaryFolder());
  ASSERT_EQ(chmod(temp_.Path().c_str(), 01777), 0);
  std::filesystem::remove_all(mine);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The other user squats the socket and makes our folder's name, with a lock file in it, and
  // a link of the next name to a folder of its own.
  const pid_t squatter = Holder([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return false;
    const std::string path = std::string(1, '\0') + "quillnest/" + std::to_string(scope_.uid) +
                             "/" + scope_.display + "/Ident6779";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (mkdir(mine.c_str(), 0700) != 0 || mkdir((mine + "-x").c_str(), 0700) != 0 ||
        symlink((mine + "-x").c_str(), (mine + "-1").c_str()) != 0) {
      return false;
    }
    const int lock =
        open((mine + "/" + scope_.display + ".Ident6779.lock").c_str(), O_RDWR | O_CREAT, 0600);
    return lock >= 0 && flock(lock, LOCK_EX) == 0 &&
           bind(fd, reinterpret_cast<sockaddr*>(&address),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())) == 0 &&
           listen(fd, 8) == 0;
  });
  ASSERT_GT(squatter, 0);
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_)) << "another user's holders are not ours";
  LockFileMutex first = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(first.HeldBySocket());
  EXPECT_TRUE(first.HeldInTemporaryFolder());
  struct stat st {};
  ASSERT_EQ(lstat((mine + "-2").c_str(), &st), 0) << "the first name free or ours";
  EXPECT_EQ(st.st_uid, scope_.uid);
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
  EXPECT_TRUE(existed);
  // The other user frees the first names: a later start still finds the running one.
  Kill(squatter);
  ASSERT_TRUE(AsUser(65534, [&] {
    return unlink((mine + "-1").c_str()) == 0 && std::filesystem::remove_all(mine) > 0;
  }));
  EXPECT_TRUE(LockFileMutex::Probe("Ident6779", scope_));
  EXPECT_FALSE(LockFileMutex::Create("Ident6779", existed, nullptr, scope_).Held());
  EXPECT_TRUE(existed);
  first.Close();
  EXPECT_FALSE(LockFileMutex::Probe("Ident6779", scope_));
  // Nor can it make a folder pass for ours: not one that is open to others.
  ASSERT_EQ(chmod((mine + "-2").c_str(), 0755), 0);
  LockFileMutex again = LockFileMutex::Create("Ident6779", existed, nullptr, scope_);
  EXPECT_TRUE(again.HeldInTemporaryFolder());
  EXPECT_EQ(qntest::Names(temp_.Path()),
            (std::vector<std::string>{"quillnest-" + std::to_string(scope_.uid),
                                      "quillnest-" + std::to_string(scope_.uid) + "-2",
                                      "quillnest-" + std::to_string(scope_.uid) + "-x"}));
}

}  // namespace
