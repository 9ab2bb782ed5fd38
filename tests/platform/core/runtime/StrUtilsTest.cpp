/*
 * Pins down the string helpers: Format with typed arguments, the path functions and CompareStr.
 * The tests share no state and touch no files; the paths are plain text.
 */
#include "platform/core/runtime/StrUtils.h"

#include <gtest/gtest.h>

#include "platform/core/runtime/Exceptions.h"

namespace platform {
namespace {

TEST(FormatTest, FormsTheSystemUses) {
  // Arguments carry their own type, std::int64_t for %d and std::string for %s. A missing argument
  // or one of the wrong type throws.
  EXPECT_EQ(Format("%d.%d%s", {std::int64_t{4}, std::int64_t{0}, std::string("")}), "4.0");
  EXPECT_EQ(Format("%d.%d%s", {std::int64_t{4}, std::int64_t{10}, std::string(" SP3")}),
            "4.10 SP3");
  EXPECT_EQ(Format("%s に書き込めません", {std::string("/a/b.ini")}), "/a/b.ini に書き込めません");
  EXPECT_EQ(Format("100%%", {}), "100%");
  EXPECT_THROW(Format("%d", {}), Exception);
  EXPECT_THROW(Format("%d", {std::string("x")}), Exception);
}

TEST(PathTest, ChangeFileExt) {
  // Only a dot in the last path component starts an extension: "/opt/q.d/quillnest" gains ".ini",
  // and "a.b.c" loses just ".c".
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/opt/q/quillnest", "/opt/q/quillnest.ini"},
      {"/opt/q/quillnest.exe", "/opt/q/quillnest.ini"},
      {"/opt/q.d/quillnest", "/opt/q.d/quillnest.ini"},
      {"/opt/q.d/a.b.c", "/opt/q.d/a.b.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangeFileExt(c.path, ".ini"), c.expected) << c.path;
}

TEST(PathTest, ExtractFilePathKeepsOnlyTheRootSeparator) {
  EXPECT_EQ(ExtractFilePath("/a"), "/");
  // The separator is dropped here, so a caller must add it back before joining a name.
  EXPECT_EQ(ExtractFilePath("/a/b"), "/a");
  EXPECT_EQ(ExtractFilePath("name"), "");
  EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
}

TEST(CompareStrTest, IsByteWiseAndCaseSensitive) {
  EXPECT_EQ(CompareStr("WinNT", "WinNT"), 0);
  EXPECT_NE(CompareStr("WinNT", "WINNT"), 0);
  EXPECT_LT(CompareStr("a", "b"), 0);
}

}  // namespace
}  // namespace platform
