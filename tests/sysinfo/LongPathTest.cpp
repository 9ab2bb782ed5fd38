/*
 * Checks how LongPathFromShort replaces short path components with their long names, using a
 * simulated file table. Each table entry maps a short path to the long name of its last component.
 * The climb starts at the full path and goes towards the root, and the names found are joined into
 * the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/runtime/StrUtils.h"
#include "platform/sim/SimSystemQueries.h"
#include "sysinfo/LongPath.h"

namespace {

using platform::sim::SimSystemQueries;

TEST(LongPathFromShort, RewritesEachComponentFromTheRootDown) {
  SimSystemQueries q;
  // Keys spell the parents in their short form too, because lookups use the path as given and not
  // the part already rewritten.
  q.files = {{"/PROGRA~1", "Program Files"},
             {"/PROGRA~1/MICROS~1", "Microsoft Office"},
             {"/PROGRA~1/MICROS~1/OFFICE", "Office"},
             {"PROGRA~1", "Program Files"}};
  struct Row {
    const char* path;
    const char* expected;
  };
  const Row rows[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"/PROGRA~1", "/Program Files"},
      {"/PROGRA~1/MICROS~1/OFFICE", "/Program Files/Microsoft Office/Office"},
      {"/PROGRA~1/MICROS~1/", "/Program Files/Microsoft Office"},
      // Only one trailing separator goes.
      {"/PROGRA~1//", "/PROGRA~1/"},
      // A missing last component keeps the whole path, short upper components included.
      {"/PROGRA~1/NOSUCH", "/PROGRA~1/NOSUCH"},
      {"/PROGRA~1/NOSUCH/", "/PROGRA~1/NOSUCH"},
      // A missing upper component stops the rewriting there.
      {"/NOSUCH/MICROS~1", "/NOSUCH/MICROS~1"},
      // A bare name stays relative.
      {"PROGRA~1", "Program Files"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(LongPathFromShort(row.path, q), row.expected);
  }
}

TEST(LongPathFromShort, BareDriveEndsTheClimbUnlookedUp) {
  // Looked up, a bare drive would name the drive's current folder.
  SimSystemQueries q;
  q.files = {{"C:", "Current Folder"}, {"C:/PROGRA~1", "Program Files"}};
  // The result joins drive and name with platform::PathDelim, so the expectation is built from the
  // same constant.
  const std::string delim(1, platform::PathDelim);
  struct Row {
    const char* path;
    std::string expected;
  };
  const Row rows[] = {
      {"C:", "C:"},
      {"C:/", "C:"},
      {"C:/PROGRA~1", "C:" + delim + "Program Files"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(LongPathFromShort(row.path, q), row.expected);
  }
  for (const std::string& lookup : q.lookups) EXPECT_NE(lookup, "C:");
}

TEST(LongPathFromShort, OneLookupPerComponent) {
  SimSystemQueries q;
  q.files = {{"/A~1", "Alpha"}, {"/A~1/B~1", "Beta"}, {"/A~1/B~1/C~1", "Gamma"}};
  q.lookups.clear();
  EXPECT_EQ(LongPathFromShort("/A~1/B~1/C~1", q), "/Alpha/Beta/Gamma");
  // The exact order shows the climb from the leaf to the root: three components cost three
  // lookups, and "/" itself is not looked up.
  EXPECT_EQ(q.lookups, (std::vector<std::string>{"/A~1/B~1/C~1", "/A~1/B~1", "/A~1"}));
}

}  // namespace
