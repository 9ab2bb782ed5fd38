// Files in a folder that other users may write (a sticky /tmp): what another user put there is
// not used, by root or by an ordinary user, while the user's own links and files work as
// anywhere. Another user needs root to be played: without it the suite is skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/ProfileStrings.h"
#include "platform/core/runtime/TextFile.h"
#include "tests/support/TestSupport.h"

using platform::kForeignFile;
using platform::kForeignLink;
using platform::TextFile;
using qntest::ErrnoOf;
using qntest::ReadFile;
using qntest::WriteFile;

namespace {

constexpr uid_t kOther = 65534;     // nobody: the user who plants things
constexpr uid_t kOrdinary = 54321;  // an ordinary user of the test's own, without an account

// Runs `action` as `uid` in a child process (here, when that is who we are): ErrnoOf(action),
// or -2 when the identity could not be taken.
int ErrnoAs(uid_t uid, const std::function<void()>& action) {
  if (uid == ::geteuid()) return ErrnoOf(action);
  int result[2];
  if (::pipe(result) != 0) return -2;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    int code = -2;
    if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
        ::setresuid(uid, uid, uid) == 0) {
      code = ErrnoOf(action);
    }
    _exit(::write(result[1], &code, sizeof code) == sizeof code ? 0 : 1);
  }
  ::close(result[1]);
  int code = -2;
  if (::read(result[0], &code, sizeof code) != sizeof code) code = -2;
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  return code;
}

void As(uid_t uid, const std::function<void()>& action) {
  ASSERT_EQ(ErrnoAs(uid, action), 0);
}

// The bytes of a regular file at path (no link followed); "" for anything else.
std::string RegularBytes(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? ReadFile(path) : "";
}

void MustSucceed(int result) {
  if (result != 0) throw platform::EInOutError(errno, "", "setup");
}

// The parameter is the user whose capture or settings are at stake: root or an ordinary user.
class SharedFolderTest : public ::testing::TestWithParam<uid_t> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    user_ = GetParam();
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
    // The shared folder is root's, as /tmp is; the user's own folder is private.
    ASSERT_EQ(::mkdir(shared_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(own_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own_.c_str(), user_, user_), 0);
    As(user_, [&] { WriteFile(precious_, "precious\r\n"); });
  }

  // `path` as a link to `to`, made by `uid`.
  void Link(uid_t uid, const std::string& to, const std::string& path) {
    As(uid, [&] { MustSucceed(::symlink(to.c_str(), path.c_str())); });
  }

  qntest::TempDir root_;
  uid_t user_ = 0;
  std::string shared_ = root_.File("shared");
  std::string own_ = root_.File("own");
  std::string precious_ = own_ + "/precious.txt";
  std::string capture_ = shared_ + "/quillnest.txt";
};

TEST_P(SharedFolderTest, NothingAnotherUserPutThereIsWrittenReadOrFollowed) {
  const std::string planted = shared_ + "/planted.txt";
  const std::string fresh = own_ + "/fresh.txt";
  struct Plant {
    const char* name;
    std::function<void()> make;
    int refusal;
  };
  int reader = -1;
  const std::vector<Plant> plants = {
      {"another user's link to the user's file", [&] { Link(kOther, precious_, capture_); },
       kForeignLink},
      {"another user's link to a new file in the user's folder",
       [&] { Link(kOther, fresh, capture_); }, kForeignLink},
      {"the user's own link to another user's link",
       [&] {
         Link(kOther, precious_, planted);
         Link(user_, planted, capture_);
       },
       kForeignLink},
      {"another user's link to the user's folder, on the way",
       [&] {
         Link(kOther, own_, shared_ + "/folder");
         capture_ = shared_ + "/folder/precious.txt";
       },
       kForeignLink},
      {"another user's file",
       [&] {
         As(kOther, [&] { WriteFile(capture_, "theirs\r\n"); });
         ::chmod(capture_.c_str(), 0666);  // open to all: the system itself would not refuse
       },
       kForeignFile},
      {"another user's pipe with a reader",
       [&] {
         As(kOther, [&] { MustSucceed(::mkfifo(capture_.c_str(), 0666)); });
         ::chmod(capture_.c_str(), 0666);
         reader = ::open(capture_.c_str(), O_RDONLY | O_NONBLOCK);
       },
       kForeignFile},
  };
  using Whole = TextFile::OnFailure;
  struct Use {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Use> uses = {
      {"append", [&] { TextFile(capture_).Append(Whole::RestoreOld); }},
      {"append, keeping what is written", [&] { TextFile(capture_).Append(); }},
      {"overwrite", [&] { TextFile(capture_).Rewrite(Whole::RestoreOld, 6); }},
      {"overwrite in place", [&] { TextFile(capture_).Rewrite(); }},
      {"read", [&] { TextFile(capture_).Reset(); }},
      {"settings written",
       [&] {
         if (!platform::WriteProfileValue("Ope", "Open", "0", capture_)) {
           throw platform::EInOutError(errno, capture_, "write");
         }
       }},
  };
  for (const Plant& plant : plants) {
    for (const Use& use : uses) {
      SCOPED_TRACE(std::string(plant.name) + ", " + use.name);
      plant.make();
      const std::string before = RegularBytes(capture_);
      EXPECT_EQ(ErrnoAs(user_,
                        [&] {
                          TextFile file(capture_);
                          use.run();
                        }),
                plant.refusal);
      EXPECT_EQ(ReadFile(precious_), "precious\r\n");
      EXPECT_FALSE(std::filesystem::exists(fresh));
      EXPECT_EQ(RegularBytes(capture_), before) << "what was planted stays as it was";
      if (reader >= 0) {
        int waiting = -1;
        EXPECT_EQ(::ioctl(reader, FIONREAD, &waiting), 0);
        EXPECT_EQ(waiting, 0) << "nothing reached the pipe";
        ::close(std::exchange(reader, -1));
      }
      if (capture_ == shared_ + "/folder/precious.txt") {
        std::filesystem::remove(shared_ + "/folder");
        capture_ = shared_ + "/quillnest.txt";
      } else {
        std::filesystem::remove(capture_);
      }
      std::filesystem::remove(planted);
    }
  }
}

TEST_P(SharedFolderTest, AnotherUsersSettingsFileIsNotObeyed) {
  const std::string ini = shared_ + "/quillnest.ini";
  As(kOther, [&] { WriteFile(ini, "[Ope]\r\nOpen=1\r\n"); });
  EXPECT_EQ(ErrnoAs(user_,
                    [&] {
                      if (platform::ReadProfileValue("Ope", "Open", "0", 1024, ini) != "0") {
                        throw platform::EInOutError(EINVAL, ini, "obeyed");
                      }
                    }),
            0);
  std::filesystem::remove(ini);
  Link(kOther, precious_, ini);
  EXPECT_EQ(ErrnoAs(user_,
                    [&] {
                      if (platform::ReadProfileValue("Ope", "x", "dflt", 1024, ini) != "dflt") {
                        throw platform::EInOutError(EINVAL, ini, "read through the link");
                      }
                    }),
            0);
}

// The message says why: the error box shows it.
TEST_P(SharedFolderTest, TheRefusalSaysWhy) {
  Link(kOther, precious_, capture_);
  EXPECT_EQ(ErrnoAs(user_,
                    [&] {
                      try {
                        TextFile(capture_).Append();
                      } catch (const platform::EInOutError& error) {
                        if (error.Message().find(platform::ErrorText(kForeignLink)) ==
                                std::string::npos ||
                            error.Message().find(capture_) == std::string::npos) {
                          throw platform::EInOutError(EINVAL, error.Message(), "message");
                        }
                        throw;
                      }
                    }),
            kForeignLink);
  EXPECT_NE(platform::ErrorText(kForeignLink), platform::ErrorText(kForeignFile));
}

TEST_P(SharedFolderTest, TheUsersOwnLinksAndFilesWorkAsAnywhere) {
  // The user's own link there, to the user's own file.
  Link(user_, precious_, capture_);
  EXPECT_EQ(ErrnoAs(user_,
                    [&] {
                      TextFile file(capture_);
                      file.Append(TextFile::OnFailure::RestoreOld);
                      file.WriteLine("more");
                      file.Close();
                    }),
            0);
  EXPECT_EQ(ReadFile(precious_), "precious\r\nmore\r\n");
  std::filesystem::remove(capture_);
  // A link to a folder of the user's own, on the way to the file.
  Link(user_, own_, shared_ + "/folder");
  EXPECT_EQ(ErrnoAs(user_,
                    [&] {
                      TextFile file(shared_ + "/folder/precious.txt");
                      file.Rewrite(TextFile::OnFailure::RestoreOld, 20);
                      file.WriteLine("precious");
                      file.WriteLine("more");
                      file.Close();
                    }),
            0);
  EXPECT_EQ(ReadFile(precious_), "precious\r\nmore\r\n");
  // The folder owner's link (root's, as in /tmp) is followed too.
  Link(0, precious_, capture_);
  EXPECT_EQ(ErrnoAs(user_, [&] { TextFile(capture_).Append(); }), 0);
  std::filesystem::remove(capture_);
  // A file of the user's own there is created, rewritten as a whole and appended to.
  EXPECT_EQ(
      ErrnoAs(user_,
              [&] {
                for (int round = 0; round < 2; ++round) {
                  TextFile file(capture_);
                  file.Rewrite(TextFile::OnFailure::RestoreOld, 5);
                  file.WriteLine("new");
                  file.Close();
                }
                TextFile file(capture_);
                file.Append(TextFile::OnFailure::RestoreOld);
                file.WriteLine("end");
                file.Close();
                if (!platform::WriteProfileValue("Ope", "Open", "0", shared_ + "/quillnest.ini")) {
                  throw platform::EInOutError(errno, "ini", "write");
                }
              }),
      0);
  EXPECT_EQ(ReadFile(capture_), "new\r\nend\r\n");
  EXPECT_EQ(ReadFile(shared_ + "/quillnest.ini"), "[Ope]\r\nOpen=0\r\n");
  // Another user's file stays refused also through the user's own link from a private folder:
  // the rule goes by the folder the file lies in.
  std::filesystem::remove(capture_);
  As(kOther, [&] { WriteFile(capture_, "theirs\r\n"); });
  ASSERT_EQ(::chmod(capture_.c_str(), 0666), 0);
  Link(user_, capture_, own_ + "/link.txt");
  EXPECT_EQ(ErrnoAs(user_, [&] { TextFile(own_ + "/link.txt").Append(); }), kForeignFile);
  EXPECT_EQ(ReadFile(capture_), "theirs\r\n");
}

INSTANTIATE_TEST_SUITE_P(RootAndAnOrdinaryUser, SharedFolderTest,
                         ::testing::Values(uid_t{0}, kOrdinary),
                         [](const auto& param) { return param.param == 0 ? "root" : "ordinary"; });

}  // namespace
