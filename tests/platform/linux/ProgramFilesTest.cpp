#include "platform/linux/ProgramFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tests/support/TestSupport.h"

using platform::ProgramFolders;
using platform::linux_services::ChooseProgramFolders;
using platform::linux_services::MakeFolders;
using qntest::ScopedEnv;
using qntest::TempDir;
using qntest::WriteFile;

namespace {

constexpr const char* kId = "org.example.Quillnest";

// Gives 0 when stat fails, which the tests use as "does not exist". The mask drops the file type
// bits: a folder with st_mode 040700 comes back as 0700.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class ProgramFiles : public ::testing::Test {
 protected:
  ProgramFiles()
      : home_(root_.Path() + "/home"),
        homeEnv_("HOME", home_),
        configEnv_("XDG_CONFIG_HOME", std::nullopt) {
    MakeFolders(home_, 0700);
  }

  // An executable at root/<path>, its folder created 0755.
  std::string Executable(const std::string& path) {
    const std::string exe = root_.Path() + "/" + path;
    // Cuts the file name off: "usr/bin/quillnest" creates <root>/usr/bin. The "/" put in front of
    // the path means rfind always finds one.
    MakeFolders(exe.substr(0, exe.rfind('/')), 0755);
    WriteFile(exe, "");
    return exe;
  }
  // An executable in <prefix>/bin with the program's desktop entry in <prefix>/share.
  std::string Installed(const std::string& prefix) {
    // The desktop entry is what marks the prefix as installed: "tools/bin/quillnest" has the same
    // bin folder without it and counts as portable.
    MakeFolders(root_.Path() + "/" + prefix + "/share/applications", 0755);
    WriteFile(root_.Path() + "/" + prefix + "/share/applications/" + kId + ".desktop", "");
    return Executable(prefix + "/bin/quillnest");
  }
  ProgramFolders Choose(const std::string& exe) {
    return ChooseProgramFolders(exe, "quillnest", kId);
  }

  // The order matters: members are initialised as declared, home_ needs the path of root_, and
  // homeEnv_ needs home_.
  TempDir root_;
  std::string home_;
  ScopedEnv homeEnv_;
  ScopedEnv configEnv_;
};

TEST_F(ProgramFiles, PortableCopiesKeepTheirFilesBesideTheExecutable) {
  // A build folder, a portable folder, and a bin folder that is no installed prefix.
  for (const char* path : {"build/app/quillnest", "portable/quillnest", "tools/bin/quillnest"}) {
    SCOPED_TRACE(path);
    const ProgramFolders folders = Choose(Executable(path));
    EXPECT_EQ(folders.settings, "");
    EXPECT_EQ(folders.captures, "");
  }
  EXPECT_EQ(ModeOf(home_ + "/.config"), 0u) << "nothing is created for a portable copy";
}

TEST_F(ProgramFiles, AnInstalledCopyUsesTheConfigAndDocumentsFolders) {
  const ProgramFolders folders = Choose(Installed("usr"));
  EXPECT_EQ(folders.settings, home_ + "/.config/quillnest");
  // No user-dirs.dirs: the home folder.
  EXPECT_EQ(folders.captures, home_);
  // Neither level existed before, so both modes come from the call under test.
  EXPECT_EQ(ModeOf(home_ + "/.config"), 0700u);
  EXPECT_EQ(ModeOf(home_ + "/.config/quillnest"), 0700u);
  EXPECT_EQ(ModeOf(home_), 0700u) << "an existing folder keeps its mode";
}

TEST_F(ProgramFiles, ASettingsFileBesideTheExecutableWins) {
  const std::string exe = Installed("usr");
  // The layout is otherwise that of an installed copy; this file alone turns both results empty.
  WriteFile(root_.Path() + "/usr/bin/quillnest.ini", "[Ope]\r\n");
  EXPECT_EQ(Choose(exe).settings, "");
  EXPECT_EQ(Choose(exe).captures, "");
}

TEST_F(ProgramFiles, AFolderThatCannotBeWrittenMovesTheFilesToTheUsersFolders) {
  // Without a desktop entry this would be a portable copy, so only the missing write permission
  // can lead to the user's folders.
  const std::string exe = Executable("readonly/quillnest");
  // No write bit at all counts as read-only for every user, root included.
  ASSERT_EQ(::chmod((root_.Path() + "/readonly").c_str(), 0555), 0);
  const ProgramFolders folders = Choose(exe);
  ::chmod((root_.Path() + "/readonly").c_str(), 0755);
  EXPECT_EQ(folders.settings, home_ + "/.config/quillnest");
  EXPECT_EQ(folders.captures, home_);
}

// Files beside an executable in /tmp would be open to every other user there.
TEST_F(ProgramFiles, AFolderOthersMayWriteKeepsOnlyTheUsersOwnSettingsBesideTheExecutable) {
  const std::string exe = Executable("shared/quillnest");
  const std::string folder = root_.Path() + "/shared";
  const std::string ini = folder + "/quillnest.ini";
  for (const unsigned mode : {01777u, 0770u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    EXPECT_EQ(Choose(exe).settings, home_ + "/.config/quillnest");
    WriteFile(ini, "[Ope]\r\n");
    EXPECT_EQ(Choose(exe).settings, "") << "the user's own settings file wins";
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
      EXPECT_EQ(Choose(exe).settings, home_ + "/.config/quillnest") << "another user's does not";
    }
    ::unlink(ini.c_str());
  }
}

TEST_F(ProgramFiles, FollowsXdgConfigHomeAndTheDocumentsFolderOfUserDirs) {
  struct Case {
    const char* configHome;     // nothing: unset
    const char* documentsLine;  // the line in user-dirs.dirs; nothing: no file
    const char* settings;       // below root
    const char* captures;       // below root
  };
  const Case cases[] = {
      {"/cfg", nullptr, "/cfg/quillnest", "/home"},
      // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
      {"relative", nullptr, "/home/.config/quillnest", "/home"},
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/.config/quillnest",
       "/home/Dokumente"},
      {"/cfg", "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/cfg/quillnest", "/data/docs"},
      // Only the documents entry counts.
      {nullptr, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/.config/quillnest", "/home"},
  };
  const std::string exe = Installed("usr");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.configHome ? c.configHome : "-") + " " +
                 (c.documentsLine ? c.documentsLine : "-"));
    std::string configHome = c.configHome ? c.configHome : "";
    // Only an absolute value moves below the root: "/cfg" becomes <root>/cfg, while "relative" is
    // passed on as it is.
    if (!configHome.empty() && configHome.front() == '/') configHome = root_.Path() + configHome;
    ScopedEnv env("XDG_CONFIG_HOME",
                  c.configHome ? std::optional<std::string>(configHome) : std::nullopt);
    // Follows the rule under test, so that user-dirs.dirs lies where it is looked for: "relative"
    // and an unset variable both lead to <home>/.config.
    const std::string configDir =
        configHome.empty() || configHome.front() != '/' ? home_ + "/.config" : configHome;
    MakeFolders(configDir, 0700);
    std::string documents = c.documentsLine ? c.documentsLine : "";
    const std::size_t slashData = documents.find("\"/data");
    // The match starts at the quote, so +1 inserts the root just behind it: "/data/docs/" becomes
    // "<root>/data/docs/". Lines with $HOME need no change, as HOME is already below the root.
    if (slashData != std::string::npos) documents.insert(slashData + 1, root_.Path());
    ::unlink((configDir + "/user-dirs.dirs").c_str());
    if (c.documentsLine) WriteFile(configDir + "/user-dirs.dirs", "# by hand\n" + documents);

    const ProgramFolders folders = Choose(exe);
    EXPECT_EQ(folders.settings, root_.Path() + c.settings);
    // The "/data/docs/" case expects "/data/docs": the slash at the end is dropped.
    EXPECT_EQ(folders.captures, root_.Path() + c.captures);
    EXPECT_EQ(ModeOf(folders.settings), 0700u);
    EXPECT_NE(ModeOf(folders.captures), 0u) << "the documents folder is created";
  }
  // The test never makes this parent folder itself; it appears when <root>/data/docs is created.
  EXPECT_EQ(ModeOf(root_.Path() + "/data"), 0700u) << "created folders are private";
}

TEST_F(ProgramFiles, ReadsTheRunningProgramsOwnPath) {
  const std::string path = platform::linux_services::ReadExecutablePath();
  // Must stop the test here, since front() on an empty string is undefined.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("platform_linux_tests"), std::string::npos) << path;
}

}  // namespace
