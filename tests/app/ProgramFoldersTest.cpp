#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/app/QuillnestRun.h"

namespace {

// The platform named folders of their own (an installed copy): the settings and the default
// capture go there under the names the executable gives them, and nothing beside it.
TEST(ProgramFolders, SettingsAndDefaultCaptureGoToTheFoldersThePlatformSettled) {
  QuillnestRun run;
  run.sim().executablePath = run.Path("bin/quillnest");
  run.sim().folders = {run.Path("config"), run.Path("documents")};
  ASSERT_EQ(::mkdir(run.Path("config").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(run.Path("documents").c_str(), 0700), 0);
  run.Put(run.Path("config/quillnest.ini"), "[Ope]\r\nFormOpen=0\r\nOpen=0\r\n");

  TFmMein& form = run.Start();
  EXPECT_FALSE(form.cb1->Checked()) << "the settings were read from the settings folder";
  run.ClipText("one\ntwo");
  EXPECT_EQ(run.Get(run.Path("documents/quillnest.txt")), "one\r\ntwo\r\n");
  EXPECT_TRUE(run.sim().errorBoxes.empty());
  form.CB3->SetChecked(true);
  run.End();

  const std::string settings = run.Get(run.Path("config/quillnest.ini"));
  EXPECT_NE(settings.find("Open=1\r\n"), std::string::npos) << settings;
  struct stat st {};
  EXPECT_NE(::stat(run.Path("bin").c_str(), &st), 0) << "nothing beside the executable";
}

}  // namespace
