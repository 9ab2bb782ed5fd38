#include "platform/linux/ClipboardChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::ClipboardContents;
using platform::linux_services::ClipboardChanges;

namespace {

// One step of a script: an owner change (owner 0: the owner went away) at a server time, and
// what the clipboard then holds. Each change is handled as the desktop backend handles it: the
// host is told when Pending() says so (after a comparing read when it asks for one), and the host
// reads what it is told about.
struct Step {
  unsigned long owner;
  unsigned long time;
  std::string text;  // empty: no text
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> captured;  // the texts the host read after a report
};

ClipboardContents Holding(const std::string& text) {
  return text.empty() ? ClipboardContents::NoText() : ClipboardContents::Text(text);
}

std::vector<std::string> Captures(const std::vector<Step>& steps) {
  ClipboardChanges changes;
  std::vector<std::string> captured;
  for (const Step& step : steps) {
    changes.Add(step.owner, step.time);
    ClipboardChanges::Next next = changes.Pending();
    if (next == ClipboardChanges::Next::Compare &&
        changes.Read(changes.Latest(), Holding(step.text), false)) {
      EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Nothing);
      continue;
    }
    if (next == ClipboardChanges::Next::Nothing) continue;
    changes.Reported();
    changes.Read(changes.Latest(), Holding(step.text), true);
    if (!step.text.empty()) captured.push_back(step.text);
    EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Nothing);
  }
  return captured;
}

constexpr unsigned long kCopier = 0x400001, kOther = 0x500001, kManager = 0x600001;
constexpr unsigned long kSecondManager = 0x700001;

TEST(ClipboardChangesTest, ManagersKeepingTheTextAreNoNewCopy) {
  const std::vector<Case> cases = {
      {"a manager takes over just after the copy",
       {{kCopier, 1000, "a"}, {kManager, 1020, "a"}},
       {"a"}},
      {"a manager restores the text just after its owner went away",
       {{kCopier, 1000, "a"}, {0, 9000, ""}, {kManager, 9400, "a"}},
       {"a"}},
      {"two managers in a row",
       {{kCopier, 1000, "a"}, {kManager, 1010, "a"}, {kSecondManager, 1030, "a"}},
       {"a"}},
      {"the same text copied twice on purpose, the manager keeping each",
       {{kCopier, 1000, "a"}, {kManager, 1010, "a"}, {kOther, 5000, "a"}, {kManager, 5010, "a"}},
       {"a", "a"}},
      {"the same owner asserting again at once is a new copy",
       {{kCopier, 1000, "a"}, {kCopier, 1001, "a"}},
       {"a", "a"}},
      {"another owner with other text at once is a new copy",
       {{kCopier, 1000, "a"}, {kOther, 1001, "b"}},
       {"a", "b"}},
      {"the same text from another owner after the moment is a new copy",
       {{kCopier, 1000, "a"}, {kOther, 1000 + ClipboardChanges::kMoment + 1, "a"}},
       {"a", "a"}},
      {"the owner went away long before the same text came again",
       {{kCopier, 1000, "a"}, {0, 2000, ""}, {kOther, 2000 + ClipboardChanges::kMoment + 1, "a"}},
       {"a", "a"}},
      {"no text was read before: nothing to keep",
       {{kCopier, 1000, ""}, {kManager, 1010, "a"}},
       {"a"}},
      {"the server's clock wraps", {{kCopier, 0xFFFFFFF0, "a"}, {kManager, 0x10, "a"}}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Captures(c.steps), c.captured);
  }
}

TEST(ClipboardChangesTest, ChangesBeforeTheReportAreFoldedIntoOne) {
  ClipboardChanges changes;
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Nothing);
  changes.Add(kCopier, 1000);
  changes.Add(kOther, 5000);
  changes.Add(kCopier + 1, 9000);
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Report);
  changes.Reported();
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Nothing);
}

TEST(ClipboardChangesTest, AChangeTheHostHasReadIsNotReportedAgain) {
  // The report of the first change is being handled when the second comes; the host's read
  // sees the second, so its own report would write the same change twice.
  ClipboardChanges changes;
  changes.Add(kCopier, 1000);
  changes.Reported();
  changes.Add(kOther, 9000);
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Report);
  EXPECT_FALSE(changes.Read(changes.Latest(), ClipboardContents::Text("b"), true));
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Nothing);
  // A read that is not the host's (a comparison) settles nothing by itself.
  changes.Add(kCopier, 20000);
  EXPECT_FALSE(changes.Read(changes.Latest(), ClipboardContents::Text("c"), false));
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Report);
}

TEST(ClipboardChangesTest, AReadOfAnEarlierChangeLeavesTheLatestPending) {
  ClipboardChanges changes;
  changes.Add(kCopier, 1000);
  const unsigned long first = changes.Latest();
  changes.Add(kOther, 1001);
  EXPECT_FALSE(changes.Read(first, ClipboardContents::Text("a"), true));
  EXPECT_EQ(changes.Pending(), ClipboardChanges::Next::Report);
}

}  // namespace
