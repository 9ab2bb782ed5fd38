/*
 * Drives the clipboard detector through a simulated viewer chain and checks when its handler runs
 * and what is passed to the next window. Assigning a handler makes the detector join at the head
 * of the chain, and assigning an empty one takes it out, so most tests steer it through
 * SetOnClipChange alone. Foreign viewers that joined earlier sit behind it and count the draw and
 * chain-change messages that reach them. Each clipboard change enters at the head and travels
 * down, so these counters and the handler's calls together show both delivery and order.
 */
#include "components/NkClipDetector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ForeignViewer.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/winapi/Clipboard.h"
#include "platform/core/winapi/Windows.h"
#include "platform/sim/SimSystem.h"

namespace {

using namespace platform;

class NkClipDetectorTest : public ::testing::Test {
 protected:
  // The head is the window that joined last, so comparing it with earlier.Window() tells whether
  // the detector is in the chain.
  HWND Head() { return sys.system().ClipboardViewer(); }
  // The handler holds a reference to the caller's counter, so no clipboard change may be delivered
  // once that local is gone.
  TNotifyEvent Counter(int& count) {
    return [&count](TObject*) { ++count; };
  }

  // Declared first, so destroyed last: a detector still owned by owner leaves the chain during
  // teardown, and the simulated system must still exist then.
  sim::SimSystem sys;
  Owned<TComponent> owner = MakeOwnerless<TComponent>();
  ForeignViewer earlier;  // joined before the detector: our successor
};

TEST_F(NkClipDetectorTest, JoinNotificationIsWithheldUnderIgnoreFirstAndNotPassedOn) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  detector.SetOnClipChange(Counter(calls));
  // Joining sends the new viewer a draw message at once. With IgnoreFirst left at its default that
  // message is swallowed, so neither the handler nor the successor sees it.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(earlier.draws, 0);
  EXPECT_NE(Head(), earlier.Window());

  sys.sim().SetClipboardText("a");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(earlier.draws, 1);
}

TEST_F(NkClipDetectorTest, WithoutIgnoreFirstTheJoinFiresInsideTheAssignment) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  // Has to precede the assignment below, because the join and its notification happen inside
  // SetOnClipChange.
  detector.SetIgnoreFirst(false);
  // Stored with each call, so the expected vector {true} proves two things: the handler ran
  // exactly once, and it ran before SetOnClipChange returned.
  bool assigning = true;
  std::vector<bool> firedWhileAssigning;
  detector.SetOnClipChange([&](TObject* sender) {
    EXPECT_EQ(sender, &detector);
    firedWhileAssigning.push_back(assigning);
  });
  assigning = false;
  EXPECT_EQ(firedWhileAssigning, std::vector<bool>{true});
  // Our successor was not yet known during the join.
  EXPECT_EQ(earlier.draws, 0);
}

TEST_F(NkClipDetectorTest, ChangesPassAlongTheWholeChainInOrder) {
  std::vector<std::string> order;
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  // The text captures earlier.draws at the moment the handler runs. A 0 there, followed by a final
  // count of 1, shows that the handler is called first and the message is passed on afterwards.
  detector.SetOnClipChange(
      [&](TObject*) { order.push_back("detector, earlier had " + std::to_string(earlier.draws)); });
  ForeignViewer later;  // joined after us: we are its successor
  later.Join();

  sys.sim().SetClipboardText("x");
  EXPECT_EQ(later.draws, 1);
  // The single entry also shows that later's own joining did not reach the detector's handler.
  EXPECT_EQ(order, std::vector<std::string>{"detector, earlier had 0"});
  EXPECT_EQ(earlier.draws, 1);
}

TEST_F(NkClipDetectorTest, LastInTheChainFiresAndPassesNothing) {
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  detector.SetOnClipChange(Counter(calls));
  sys.sim().SetClipboardText("x");
  // A change without text counts like a text change, which brings the total to 2.
  sys.sim().SetClipboardNonText();
  EXPECT_EQ(calls, 2);
}

TEST_F(NkClipDetectorTest, RelinksWhenItsSuccessorLeavesAndPassesOtherChainChangesOn) {
  ForeignViewer first;
  first.Join();
  earlier.Join();  // chain: detector -> earlier -> first
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  detector.SetOnClipChange(Counter(calls));
  // The detector joined last, so the head is its window. It is kept to send chain messages
  // straight to it.
  const HWND ours = Head();

  // Another window's departure goes on unchanged, and the answer comes back.
  earlier.chainAnswer = 77;
  // 0x9999 is not the detector's successor, so its links stay as they are and the message is
  // forwarded. The 77 set on earlier must come back as the detector's own result.
  EXPECT_EQ(SendMessageA(ours, WM_CHANGECBCHAIN, 0x9999, 0x8888), 77);
  EXPECT_EQ(earlier.chainChanges, 1);
  EXPECT_EQ(first.chainChanges, 1);

  // Our successor leaves: we relink to its successor; the message goes no further.
  earlier.Leave();
  EXPECT_EQ(earlier.chainChanges, 1);
  EXPECT_EQ(first.chainChanges, 1);
  sys.sim().SetClipboardText("x");
  EXPECT_EQ(calls, 1);
  // Still 0 because the draw message now goes from the detector directly to first.
  EXPECT_EQ(earlier.draws, 0);
  EXPECT_EQ(first.draws, 1);

  // The last one leaves: we are last; a further chain change has nobody to go to.
  first.Leave();
  EXPECT_EQ(SendMessageA(ours, WM_CHANGECBCHAIN, 0x9999, 0), 0);
  sys.sim().SetClipboardText("y");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(first.draws, 1);
}

TEST_F(NkClipDetectorTest, ReplacingTheHandlerNeitherRejoinsNorNotifies) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  detector.SetIgnoreFirst(false);
  int oldCalls = 0, newCalls = 0;
  // IgnoreFirst is off, so this join already raises oldCalls to 1. The second assignment must add
  // nothing to either counter.
  detector.SetOnClipChange(Counter(oldCalls));
  const HWND ours = Head();
  detector.SetOnClipChange(Counter(newCalls));
  EXPECT_EQ(newCalls, 0);
  EXPECT_EQ(Head(), ours);
  sys.sim().SetClipboardText("x");
  EXPECT_EQ(oldCalls, 1);  // its join only
  EXPECT_EQ(newCalls, 1);
  EXPECT_EQ(earlier.draws, 1);
}

TEST_F(NkClipDetectorTest, ClearingLeavesAndARejoinWithholdsItsOwnNotificationAgain) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  detector.SetOnClipChange(Counter(calls));
  // Kept because leaving the chain also destroys the detector's window, which IsWindow can confirm
  // only through the old handle.
  const HWND ours = Head();

  detector.SetOnClipChange(nullptr);
  EXPECT_FALSE(detector.OnClipChange());
  EXPECT_FALSE(IsWindow(ours));
  EXPECT_EQ(Head(), earlier.Window());
  detector.SetOnClipChange(nullptr);  // already out: nothing
  EXPECT_EQ(Head(), earlier.Window());
  sys.sim().SetClipboardText("while out");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(earlier.draws, 1);

  // Withholding applies to each join, not just to the first in the detector's life: calls is still
  // 0 after this second join and reaches 1 only with the next real change.
  detector.SetOnClipChange(Counter(calls));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(earlier.draws, 1);  // the rejoin's own notification goes nowhere
  sys.sim().SetClipboardText("back");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(earlier.draws, 2);
}

TEST_F(NkClipDetectorTest, RejoinWithoutIgnoreFirstDoesNotPassItsJoinToTheOldSuccessor) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  // This first join is withheld, so the single call expected at the end can come only from the
  // second one.
  detector.SetOnClipChange(Counter(calls));
  detector.SetOnClipChange(nullptr);
  detector.SetIgnoreFirst(false);
  detector.SetOnClipChange(Counter(calls));
  EXPECT_EQ(calls, 1);
  // The successor known from the first membership must be forgotten on leaving. If it were kept,
  // the second join's notification would be passed to earlier and this would be 1.
  EXPECT_EQ(earlier.draws, 0);
}

TEST_F(NkClipDetectorTest, HandlerErrorStillReachesTheNextViewerAndThenTheErrorBox) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  detector.SetOnClipChange([](TObject*) { throw Exception("disk full"); });
  // The exception does not come out of this call. It ends in an error box, where the message gains
  // a closing full stop.
  sys.sim().SetClipboardText("x");
  EXPECT_EQ(earlier.draws, 1);
  ASSERT_EQ(sys.sim().errorBoxes.size(), 1u);
  EXPECT_EQ(sys.sim().errorBoxes[0].message, "disk full.");

  // Delivered straight to the window, the error leaves the window procedure after the pass.
  EXPECT_THROW(SendMessageA(Head(), WM_DRAWCLIPBOARD, 0, 0), Exception);
  EXPECT_EQ(earlier.draws, 2);
}

TEST_F(NkClipDetectorTest, HandlerErrorDuringTheJoinLeavesTheChainWhole) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  detector.SetIgnoreFirst(false);
  bool fail = true;
  int calls = 0;
  // Counts before throwing, so the failed join is call 1 and the later clipboard change is call 2.
  auto handler = [&](TObject*) {
    ++calls;
    if (fail) throw std::runtime_error("first");
  };
  EXPECT_THROW(detector.SetOnClipChange(handler), std::runtime_error);
  fail = false;
  // Joined all the same, with its successor known: nothing is cut off from the chain.
  EXPECT_TRUE(detector.OnClipChange());
  sys.sim().SetClipboardText("x");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(earlier.draws, 1);
  // Destroying the owner destroys the detector, which must still be able to take itself out after
  // the failed assignment.
  owner.reset();
  EXPECT_EQ(Head(), earlier.Window());
}

TEST_F(NkClipDetectorTest, WindowThatCannotBeMadeRaisesAndLeavesTheDetectorOutside) {
  earlier.Join();
  // The second argument replaces the window factory. Returning 0 makes the allocation fail, and
  // the detector must then keep neither the handler nor a place in the chain.
  auto& detector = Make<TNkClipDetector>(*owner, [](TWndMethod) { return HWND{0}; });
  int calls = 0;
  try {
    detector.SetOnClipChange(Counter(calls));
    FAIL() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "TNkClipDetector.SetOnClipChange: Cannot Allocate HWnd");
  }
  EXPECT_FALSE(detector.OnClipChange());
  EXPECT_EQ(Head(), earlier.Window());
}

TEST_F(NkClipDetectorTest, DestroyingLeavesTheChain) {
  earlier.Join();
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  detector.SetOnClipChange(Counter(calls));
  const HWND ours = Head();
  owner->DestroyComponent(&detector);
  EXPECT_FALSE(IsWindow(ours));
  EXPECT_EQ(Head(), earlier.Window());
  sys.sim().SetClipboardText("x");
  EXPECT_EQ(earlier.draws, 1);
}

TEST_F(NkClipDetectorTest, InDesignModeOnlyTheHandlerIsStored) {
  earlier.Join();
  // Set before the detector is made, so that it is in design mode from the start.
  owner->SetDesigning(true);
  auto& detector = Make<TNkClipDetector>(*owner);
  int calls = 0;
  // With the first notification let through, a join would show up as a call, which makes the zero
  // below meaningful.
  detector.SetIgnoreFirst(false);
  detector.SetOnClipChange(Counter(calls));
  EXPECT_TRUE(detector.OnClipChange());
  EXPECT_EQ(Head(), earlier.Window());
  EXPECT_EQ(calls, 0);
  detector.SetOnClipChange(nullptr);
  EXPECT_FALSE(detector.OnClipChange());
  detector.SetOnClipChange(Counter(calls));
  owner->DestroyComponent(&detector);
  EXPECT_EQ(Head(), earlier.Window());
  // earlier heads the chain, where a departure would be announced, so 0 means that neither
  // clearing the handler nor destroying the detector tried to leave.
  EXPECT_EQ(earlier.chainChanges, 0);
}

}  // namespace
