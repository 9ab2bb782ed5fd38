#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/core/runtime/ProfileStrings.h"
#include "tests/support/TestSupport.h"

namespace platform {

// A fresh directory per test, with helpers for raw file bytes; the write hook is reset after.
class IniTestDir : public ::testing::Test {
 protected:
  void TearDown() override { SetProfileWriteCallForTesting(nullptr); }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  void Put(const std::string& name, const std::string& bytes) const {
    qntest::WriteFile(Path(name), bytes);
  }
  std::string Get(const std::string& name) const { return qntest::ReadFile(Path(name)); }
  // Names in the directory, to see that no temporary file was left behind.
  std::size_t EntryCount() const { return dir_.EntryCount(); }

  qntest::TempDir dir_;
};

}  // namespace platform
