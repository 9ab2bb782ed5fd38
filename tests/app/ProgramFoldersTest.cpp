#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/QuillnestRun.h"

namespace {

// The platform named folders of their own (an installed copy): the settings and the default
// capture go there under the names the executable gives them, and nothing beside it.
TEST(ProgramFolders, SettingsAndDefaultCaptureGoToTheFoldersThePlatformSettled) {
  QuillnestRun run;
  run.sim().executablePath = run.Path("bin/quillnest");
  run.sim().folders = {run.Path("config"), run.Path("documents")};
  ASSERT_TRUE(std::filesystem::create_directory(run.Path("config")));
  ASSERT_TRUE(std::filesystem::create_directory(run.Path("documents")));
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
  EXPECT_FALSE(std::filesystem::exists(run.Path("bin"))) << "nothing beside the executable";
}

}  // namespace
