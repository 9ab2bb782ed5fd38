#include "platform/core/runtime/TemporaryName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace platform {
namespace {

// The prefixes are the two systems' own: ".<name>." on POSIX, "<name>." on Windows.
TEST(TemporaryNameTest, OnlyOurOwnNamesGiveTheirProcess) {
  struct Case {
    const char* name;
    const char* prefix;
    std::optional<std::uint32_t> owner;
  } cases[] = {
      {".quillnest.txt.4242-1.tmp", ".quillnest.txt.", 4242},
      {"quillnest.txt.4242-17.tmp", "quillnest.txt.", 4242},
      {".a.1-999999999.tmp", ".a.", 1},
      {".a.999999999-1.tmp", ".a.", 999999999},
      {".a.0-1.tmp", ".a.", std::nullopt},                   // nobody's process
      {".a.4294967295-4294967295.tmp", ".a.", 4294967295u},  // the largest we write
      {".a.4294967296-1.tmp", ".a.", std::nullopt},          // past 32 bits
      {".a.1-4294967296.tmp", ".a.", std::nullopt},
      {".a.00000000001-1.tmp", ".a.", std::nullopt},  // more digits than we write
      {".a.-1.tmp", ".a.", std::nullopt},
      {".a.1-.tmp", ".a.", std::nullopt},
      {".a.1.tmp", ".a.", std::nullopt},
      {".a.1-2-3.tmp", ".a.", std::nullopt},
      {".a.+1-2.tmp", ".a.", std::nullopt},
      {".a. 1-2.tmp", ".a.", std::nullopt},
      {".a.1-2.tmp~", ".a.", std::nullopt},
      {".a.1-2.TMP", ".a.", std::nullopt},
      {".a.1-2", ".a.", std::nullopt},
      {".a..tmp", ".a.", std::nullopt},
      {".b.1-2.tmp", ".a.", std::nullopt},   // another file's temporary
      {".ab.1-2.tmp", ".a.", std::nullopt},  // a longer name that begins alike
      {"a.1-2.tmp", ".a.", std::nullopt},
      {".a.1-2.tmp", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TemporaryNameOwner(c.name, c.prefix), c.owner) << c.name;
}

}  // namespace
}  // namespace platform
