/*
 * Checks where the settings file is looked for, how its values reach the main window at start-up
 * and what is written back at the end. Most tests put a file in place, call Start, compare the
 * form's state, then call End and read the file again. End destroys the application and its
 * windows, so a form reference taken from Start must not be used after it, and the file is
 * compared only then. Calling Start again on the same run reads what the previous End left,
 * because the run keeps its folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "app/Settings.h"
#include "platform/core/vcl/IniFile.h"
#include "tests/app/QuillnestRun.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Fits the executable path QuillnestRun sets, a file named quillnest in the run's folder, under
// the naming rule the first test checks.
std::string IniPath(const QuillnestRun& run) {
  return run.Path("quillnest.ini");
}

// A run whose settings file holds `content` before start-up.
TFmMein& StartWith(QuillnestRun& run, const std::string& content) {
  run.Put(IniPath(run), content);
  return run.Start();
}

// Only the last extension of the file name is replaced, so "a.b.c" becomes "a.b.ini". A dot in a
// folder name such as "q.d" does not count as an extension.
TEST(Settings, FileSitsBesideTheExecutable) {
  EXPECT_EQ(SettingsFilePath("/opt/q/quillnest"), "/opt/q/quillnest.ini");
  EXPECT_EQ(SettingsFilePath("/opt/q/quillnest.exe"), "/opt/q/quillnest.ini");
  EXPECT_EQ(SettingsFilePath("/opt/q.d/quillnest"), "/opt/q.d/quillnest.ini");
  EXPECT_EQ(SettingsFilePath("/opt/q/a.b.c"), "/opt/q/a.b.ini");
}

TEST(Settings, WithoutAFileTheDefaultsAreUsedAndWrittenAtTheEnd) {
  QuillnestRun run;
  run.Start();
  EXPECT_FALSE(std::filesystem::exists(IniPath(run)));  // reading creates nothing
  run.End();
  EXPECT_TRUE(run.sim().errorBoxes.empty());
  const std::string content = run.Get(IniPath(run));
  std::size_t at = 0;
  // Each search starts at the line found before, so the lines must come in this order. That also
  // keeps "Open=1" from matching the tail of "FormOpen=1", which lies before "See=0".
  for (const char* line : {"[Ope]", "FormOpen=1", "File1=0", "See=0", "Open=1", "File2=0", "[Form]",
                           "Top=74", "Left=158"}) {
    std::size_t found = content.find(std::string(line) + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << content;
    at = found;
  }
}

// The index is held to -1 through 2: a stored 5 becomes 2, and -7 becomes -1, which selects no
// mode and sets no mark. Hexadecimal is read in both the "0x2" and "$2" forms, surrounding blanks
// are ignored, and text that is no number gives 0.
TEST(Settings, SameNameModeAsStoredAndWrittenBackClamped) {
  struct Case {
    std::string stored;
    int index;
    std::vector<bool> marks;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"0", 0, {true, false, false}, "0"},     {"1", 1, {false, true, false}, "1"},
      {"2", 2, {false, false, true}, "2"},     {"5", 2, {false, false, true}, "2"},
      {"-1", -1, {false, false, false}, "-1"}, {"-7", -1, {false, false, false}, "-1"},
      {"0x2", 2, {false, false, true}, "2"},   {"$2", 2, {false, false, true}, "2"},
      {"0x", 0, {true, false, false}, "0"},    {"", 0, {true, false, false}, "0"},
      {"two", 0, {true, false, false}, "0"},   {"  1  ", 1, {false, true, false}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("File2=" + c.stored);
    // A fresh run for each case has its own folder, so no case reads a file another one wrote.
    QuillnestRun run;
    TFmMein& f = StartWith(run, "[Ope]\r\nFile2=" + c.stored + "\r\n");
    EXPECT_EQ(f.RG1->ItemIndex(), c.index);
    EXPECT_EQ((std::vector<bool>{f.N1->Checked(), f.N2->Checked(), f.N3->Checked()}), c.marks);
    run.End();
    // The fallback "?" matches no expected value, so a key missing from the file fails the
    // comparison.
    EXPECT_EQ(TIniFile(IniPath(run)).ReadString("Ope", "File2", "?"), c.written);
  }
}

// Any number but zero counts as true, -1 and 2 included. A missing, empty or unreadable value
// falls back to the default, which is true for this option. Section and key names match in either
// case, and whatever was stored comes back as plain 1 or 0.
TEST(Settings, BooleansReadAsNumbersWithTheirDefaults) {
  struct Case {
    std::string line;  // "" for a missing key
    bool showFirst;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"FormOpen=", true},
      {"FormOpen=0", false},
      {"FormOpen=1", true},
      {"FormOpen=2", true},
      {"FormOpen=-1", true},
      {"FormOpen=word", true},
      {"formopen = 0 ", false},
      {"FormOpen=0x0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    QuillnestRun run;
    TFmMein& f = StartWith(run, "[ope]\r\n" + c.line + "\r\n");
    EXPECT_EQ(f.cb1->Checked(), c.showFirst);
    EXPECT_EQ(f.mnFormpr->Checked(), c.showFirst);
    run.End();
    EXPECT_EQ(TIniFile(IniPath(run)).ReadString("Ope", "FormOpen", "?"), c.showFirst ? "1" : "0");
  }
}

// The position is taken as stored, even a negative top or a far left, and the window stays hidden.
TEST(Settings, StoredOptionsAndPositionAreApplied) {
  QuillnestRun run;
  TFmMein& f = StartWith(run,
                         "[Ope]\r\nFormOpen=0\r\nFile1=1\r\nSee=1\r\nOpen=0\r\nFile2=1\r\n"
                         "[Form]\r\nTop=-20\r\nLeft=3000\r\n");
  EXPECT_FALSE(f.cb1->Checked());
  EXPECT_FALSE(f.mnFormpr->Checked());
  EXPECT_TRUE(f.CB2->Checked());
  EXPECT_TRUE(f.mnOrgFile->Checked());
  EXPECT_TRUE(f.mnStop->Checked());
  ASSERT_NE(f.TrayIcon(), nullptr);
  EXPECT_EQ(f.TrayIcon()->Picture()->name, kPausedPicture);
  EXPECT_FALSE(f.CB3->Checked());
  EXPECT_FALSE(f.mnOpen->Checked());
  EXPECT_TRUE(f.N2->Checked());
  EXPECT_EQ(f.Top(), -20);
  EXPECT_EQ(f.Left(), 3000);
  EXPECT_FALSE(f.Visible());
}

TEST(Settings, ChangedOptionsAndPositionComeBackAtTheNextStart) {
  QuillnestRun run;
  TFmMein& f = run.Start();
  run.Choose(f.mnFormpr);
  run.Choose(f.mnOrgFile);
  run.Choose(f.mnOpen);
  run.Choose(f.mnStop);
  run.Choose(f.N3);
  f.Show();
  f.UserMoved(300, 400);
  // The close box only starts the ending; the loop has to be pumped before the application counts
  // as terminated.
  run.sim().CloseBox(f);
  run.sys.Pump();
  ASSERT_TRUE(run.app->Terminated());
  run.End();

  // The first form went with End, so the values are read through a new reference.
  TFmMein& g = run.Start();
  EXPECT_FALSE(g.cb1->Checked());
  EXPECT_TRUE(g.CB2->Checked());
  EXPECT_FALSE(g.CB3->Checked());
  EXPECT_TRUE(g.mnStop->Checked());
  EXPECT_EQ(g.RG1->ItemIndex(), 2);
  EXPECT_TRUE(g.N3->Checked());
  EXPECT_EQ(g.Left(), 300);
  EXPECT_EQ(g.Top(), 400);
  EXPECT_EQ(g.TrayIcon()->Picture()->name, kPausedPicture);
  EXPECT_FALSE(g.Visible());
}

// The first end may add missing keys, so the comparison starts from its result: a second end must
// reproduce it byte for byte. The rfind call with position 0 tests that the text begins with the
// comment line.
TEST(Settings, EndingTwiceWithTheSameOptionsLeavesTheFileAsItWas) {
  QuillnestRun run;
  run.Put(IniPath(run), "; mine\r\n[Form]\r\nLeft=10\r\n\r\n[Ope]\r\nFile2=1\r\n");
  run.Start();
  run.End();
  const std::string once = run.Get(IniPath(run));
  EXPECT_EQ(once.rfind("; mine\r\n", 0), 0u);
  run.Start();
  run.End();
  EXPECT_EQ(run.Get(IniPath(run)), once);
}

TEST(Settings, AReadOnlyFileIsUsedReportedAndLeftAlone) {
  if (qntest::UnderWine()) GTEST_SKIP() << "Wine's profile functions write read-only files";
  QuillnestRun run;
  const std::string content = "[Ope]\r\nFormOpen=0\r\nFile2=2\r\n";
  run.Put(IniPath(run), content);
  ASSERT_EQ(::chmod(IniPath(run).c_str(), 0444), 0);
  TFmMein& f = run.Start();
  EXPECT_FALSE(f.cb1->Checked());
  EXPECT_EQ(f.RG1->ItemIndex(), 2);
  // Moving the window gives the end a new position to write.
  f.UserMoved(1, 2);
  run.End();
  // A single box covers the whole failed write, not one for each value.
  ASSERT_EQ(run.sim().errorBoxes.size(), 1u);
  EXPECT_EQ(run.sim().errorBoxes[0].title, "quillnest");
  // The text of old, and the system's reason after it.
  EXPECT_EQ(run.sim().errorBoxes[0].message,
            IniPath(run) + " に書き込めません (" + std::strerror(EACCES) + ")");
  EXPECT_EQ(run.Get(IniPath(run)), content);
  EXPECT_EQ(FmMein, nullptr);  // the window went all the same
}

// An editor's byte-order mark hides no setting and stays; no second section is added.
TEST(Settings, AFileWithAByteOrderMarkIsReadAndKeepsIt) {
  QuillnestRun run;
  TFmMein& f = StartWith(run, "\xEF\xBB\xBF[Ope]\r\nFormOpen=0\r\nFile2=2\r\n");
  EXPECT_FALSE(f.cb1->Checked());
  EXPECT_EQ(f.RG1->ItemIndex(), 2);
  run.End();
  const std::string content = run.Get(IniPath(run));
  EXPECT_EQ(content.rfind("\xEF\xBB\xBF[Ope]\r\nFormOpen=0\r\n", 0), 0u) << content;
  // The mark takes three bytes, so the first section starts at offset 3; searching from 4 finds
  // only a second one.
  EXPECT_EQ(content.find("[Ope]", 4), std::string::npos) << content;
}

// A writable settings file in a folder that takes no new file: an unchanged file is left
// alone, a changed one is written in place, and neither is an error.
TEST(Settings, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  QuillnestRun run;
  // The file has to be created while the folder still accepts new files; the mode is changed after
  // that.
  run.Start();
  run.End();
  const std::string defaults = run.Get(IniPath(run));
  ASSERT_EQ(::chmod(run.dir.c_str(), 0555), 0);
  run.Start();
  run.End();
  EXPECT_TRUE(run.sim().errorBoxes.empty());
  EXPECT_EQ(run.Get(IniPath(run)), defaults);
  // This run changes an option, so its end has to write, and does so while the folder is still
  // read-only.
  TFmMein& f = run.Start();
  f.RG1->SetItemIndex(2);
  run.End();
  ::chmod(run.dir.c_str(), 0755);
  EXPECT_TRUE(run.sim().errorBoxes.empty());
  EXPECT_NE(run.Get(IniPath(run)).find("File2=2\r\n"), std::string::npos);
}

}  // namespace
