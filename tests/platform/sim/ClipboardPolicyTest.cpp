#include "platform/core/winapi/ClipboardPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/winapi/Clipboard.h"
#include "platform/core/winapi/Windows.h"
#include "platform/sim/SimSystem.h"

using namespace platform;

namespace {

// One raw event as a desktop delivered it: an owner takes the selection with a text ("" for a
// non-text offer), or (owner 0) the selection becomes empty. `report` is where the backend's
// loop runs its report: events without it come in one batch with the next one.
struct Event {
  ClipboardOwner owner;
  ClipboardTime time;
  std::string text;
  bool report = true;
  ClipboardOwnerMark mark = ClipboardOwnerMark::None;
  std::vector<std::string> types = {};  // as the backend tells them with the text
};

struct Case {
  const char* name;
  std::vector<Event> events;
  std::vector<std::string> captured;  // the texts a handler read after a report, in order
};

// A viewer that does what the program's handler does: asks whether there is text, then reads
// it. The join's own notification is not a copy.
class Viewer {
 public:
  Viewer() {
    window_ = AllocateHWnd([this](TMessage& m) {
      if (m.Msg != WM_DRAWCLIPBOARD || joining_) return;
      ++reports;
      if (Clipboard().HasFormat(CF_TEXT)) captured.push_back(Clipboard().Contents().text);
    });
    SetClipboardViewer(window_);
    joining_ = false;
  }
  ~Viewer() {
    ChangeClipboardChain(window_, 0);
    DeallocateHWnd(window_);
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  std::vector<std::string> captured;
  int reports = 0;

 private:
  HWND window_ = 0;
  bool joining_ = true;
};

void Play(sim::SimSystem& system, const std::vector<Event>& events) {
  for (const Event& e : events) {
    if (e.owner == 0) {
      system.sim().EmptyClipboard(e.time, e.report);
    } else {
      ClipboardContents contents =
          e.text.empty() ? ClipboardContents::NoText() : ClipboardContents::Text(e.text);
      contents.types = e.types;
      system.sim().TakeClipboard(e.owner, e.time, contents, e.report, e.mark);
    }
    system.Pump();
  }
}

constexpr ClipboardOwner kCopier = 0x800001, kOther = 0xa00001, kManager = 0x600001;
constexpr ClipboardOwner kSecondManager = 0x700001;
// mutter's bridge window under GNOME's Xwayland, which owns every Wayland program's copy.
constexpr ClipboardOwner kBridge = 0x20000d;
constexpr auto kGnome = ClipboardOwnerMark::GnomeBridge;
constexpr auto kKlipper = ClipboardOwnerMark::KlipperRestore;
// The targets of wl-copy's offer through mutter's bridge, and of the text mutter keeps.
const std::vector<std::string> kWlCopy = {
    "UTF8_STRING", "STRING",     "TEXT",    "text/plain;charset=utf-8",
    "text/plain",  "text/plain", "TARGETS", "TIMESTAMP"};
const std::vector<std::string> kKept = {"text/plain;charset=utf-8", "UTF8_STRING", "TARGETS",
                                        "TIMESTAMP"};
constexpr ClipboardTime kT = ClipboardPolicy::kTakeover;
constexpr ClipboardTime kR = ClipboardPolicy::kRestore;

// Sequences as the desktops deliver them (owners and server times from recordings under Xvfb;
// the Wayland ones as our data-control client sees them, one token per offer).
TEST(ClipboardPolicyTest, EachCopyIsCapturedOnceAndNothingElse) {
  const std::vector<Case> cases = {
      // X11 without a manager.
      {"a one-shot copier exits after the read",
       {{kCopier, 639273, "one"}, {0, 639369, ""}},
       {"one"}},
      {"two copiers, the same text 0.3 s apart",
       {{kOther, 643384, "three"}, {kCopier, 643682, "three"}},
       {"three", "three"}},
      {"two copiers, the same text 1.5 s apart",
       {{kOther, 1000, "a"}, {kCopier, 2500, "a"}},
       {"a", "a"}},
      {"the same owner asserting again at once",
       {{kCopier, 1000, "a"}, {kCopier, 1001, "a"}},
       {"a", "a"}},
      {"another owner with other text at once",
       {{kCopier, 1000, "a"}, {kOther, 1001, "b"}},
       {"a", "b"}},
      {"a non-text copy is reported, without text",
       {{kCopier, 1000, ""}, {kOther, 5000, "b"}},
       {"b"}},
      {"the owner exits: the empty selection is no copy",
       {{kCopier, 1000, "a"}, {0, 9000, ""}, {kOther, 20000, "b"}},
       {"a", "b"}},
      // X11 with a manager.
      {"a manager takes over just after the copy",
       {{kCopier, 1000, "a"}, {kManager, 1020, "a"}},
       {"a"}},
      {"the copy and the manager's takeover in one batch",
       {{kCopier, 1000, "a", false}, {kManager, 1020, "a"}},
       {"a"}},
      {"a manager restores the text just after its owner went away",
       {{kCopier, 1000, "a"}, {0, 9000, ""}, {kManager, 9004, "a"}},
       {"a"}},
      {"a manager puts back an older text after a one-shot copier",
       {{kManager, 1000, "old"}, {kCopier, 5000, "new"}, {0, 5096, ""}, {kManager, 5100, "old"}},
       {"old", "new"}},
      {"two managers in a row",
       {{kCopier, 1000, "a"}, {kManager, 1010, "a"}, {kSecondManager, 1030, "a"}},
       {"a"}},
      {"the same text copied again on purpose, the manager keeping each",
       {{kCopier, 1000, "a"}, {kManager, 1010, "a"}, {kOther, 5000, "a"}, {kManager, 5010, "a"}},
       {"a", "a"}},
      {"the same text copied again on purpose, folded with the manager's takeover",
       {{kCopier, 1000, "a"},
        {kManager, 1010, "a"},
        {kOther, 5000, "a", false},
        {kManager, 5010, "a"}},
       {"a", "a"}},
      {"a manager takes over a copy that came in the same batch as the one before",
       {{kCopier, 1000, "a"}, {kOther, 3000, "b", false}, {kManager, 3020, "b"}},
       {"a", "b"}},
      {"the same text from another owner after the takeover moment",
       {{kCopier, 1000, "a"}, {kOther, 1000 + kT + 1, "a"}},
       {"a", "a"}},
      {"the owner went away long before the same text came again",
       {{kCopier, 1000, "a"}, {0, 2000, ""}, {kOther, 2000 + kR + 1, "a"}},
       {"a", "a"}},
      {"no text was read before: nothing to keep",
       {{kCopier, 1000, ""}, {kManager, 1010, "a"}},
       {"a"}},
      {"the server's clock wraps", {{kCopier, 0xFFFFFFF0, "a"}, {kManager, 0x10, "a"}}, {"a"}},
      // Wayland: foot and GTK 3 clear the selection and set it again in one batch (the offer
      // keeps its owner's token); wl-copy and Qt set it directly (a new token each time).
      {"clear then set, other text",
       {{1, 1000, "a"}, {0, 3000, "", false}, {1, 3000, "b"}},
       {"a", "b"}},
      {"clear then set, the same text again",
       {{1, 1000, "a"}, {0, 3000, "", false}, {1, 3000, "a"}, {0, 3100, "", false}, {1, 3100, "a"}},
       {"a", "a", "a"}},
      {"clear then set, the report between the two",
       {{1, 1000, "a"}, {0, 3000, ""}, {1, 3000, "b"}},
       {"a", "b"}},
      {"wl-copy twice, the same text 0.3 s apart", {{1, 1000, "a"}, {2, 1300, "a"}}, {"a", "a"}},
      // LibreOffice Writer (GTK 3) clears the selection and sets it 0-4 ms later in a batch of
      // its own; its offer has the types of the one cleared, so it keeps the token.
      {"Writer: a copy, the same again, another text, the first again",
       {{1, 1000, "A"},
        {0, 3000, ""},
        {1, 3003, "A"},
        {0, 5000, ""},
        {1, 5000, "B"},
        {0, 7000, ""},
        {1, 7004, "A"}},
       {"A", "A", "B", "A"}},
      {"Writer: copies 300 ms apart",
       {{1, 1000, "A"}, {0, 1300, ""}, {1, 1302, "B"}, {0, 1600, ""}, {1, 1601, "A"}},
       {"A", "B", "A"}},
      // KDE Plasma 5.27 with klipper (data-control; recorded with kwin_wayland). After a
      // one-shot copy (wl-copy --paste-once) klipper puts the previous text back: the offer,
      // empty 1-2 ms after it was read, klipper's offer (marked) 2 ms later.
      {"KDE: klipper puts the previous text back after a one-shot copy",
       {{1, 1000, "old"}, {2, 5000, "new"}, {0, 5002, ""}, {3, 5004, "old", true, kKlipper}},
       {"old", "new"}},
      {"KDE: the same, the empty selection and klipper's offer in one batch",
       {{1, 1000, "old"}, {2, 5000, "new"}, {0, 5002, "", false}, {2, 5004, "old", true, kKlipper}},
       {"old", "new"}},
      {"KDE: the same, all three folded into one report (the one-shot text is gone)",
       {{1, 1000, "old"},
        {2, 5000, "new", false},
        {0, 5002, "", false},
        {3, 5004, "old", true, kKlipper}},
       {"old"}},
      {"KDE: an editor quits, klipper puts its text back",
       {{1, 1000, "a"}, {0, 9000, ""}, {2, 9002, "a", true, kKlipper}},
       {"a"}},
      {"KDE: klipper puts back a text later than a manager usually does",
       {{1, 1000, "a"}, {0, 9000, ""}, {2, 9000 + kR + 500, "a", true, kKlipper}},
       {"a"}},
      {"KDE: the same text copied again after klipper put it back",
       {{1, 1000, "a"}, {0, 9000, ""}, {2, 9002, "a", true, kKlipper}, {3, 11000, "a"}},
       {"a", "a"}},
      {"KDE: wl-copy, the same text again after 2 s, then 3 copies 300 ms apart",
       {{1, 1000, "a"}, {2, 3000, "a"}, {3, 3300, "b"}, {4, 3600, "c"}, {5, 3900, "d"}},
       {"a", "a", "b", "c", "d"}},
      // GNOME 43 (mutter's Xwayland; recorded on the X side): every Wayland program's copy is
      // owned by mutter's bridge window, which asserts the selection again when mutter keeps the
      // text of an owner that exits (gnome-text-editor, mousepad, wl-copy, a one-shot wl-copy).
      {"GNOME: a Wayland owner exits, mutter keeps its text",
       {{kBridge, 1000, "a", true, kGnome, kWlCopy}, {kBridge, 6000, "a", true, kGnome, kKept}},
       {"a"}},
      {"GNOME: Wayland copies 300 ms apart, then their owner exits",
       {{kBridge, 1000, "a", true, kGnome, kWlCopy},
        {kBridge, 1300, "b", true, kGnome, kWlCopy},
        {kBridge, 1600, "c", true, kGnome, kWlCopy},
        {kBridge, 9000, "c", true, kGnome, kKept}},
       {"a", "b", "c"}},
      {"GNOME: the same text copied again in the same program, which then exits",
       {{kBridge, 1000, "a", true, kGnome, kWlCopy},
        {kBridge, 3000, "a", true, kGnome, kWlCopy},
        {kBridge, 7000, "a", true, kGnome, kKept}},
       {"a", "a"}},
      {"GNOME: a one-shot owner, mutter keeping its text at once",
       {{kBridge, 1000, "a", true, kGnome, kWlCopy}, {kBridge, 1003, "a", true, kGnome, kKept}},
       {"a"}},
      {"GNOME: an older text again from a Wayland program",
       {{kBridge, 1000, "a", true, kGnome, kWlCopy},
        {kBridge, 3000, "b", true, kGnome, kWlCopy},
        {kBridge, 5000, "a", true, kGnome, kKept}},
       {"a", "b", "a"}},
      {"GNOME: an X11 owner exits, mutter keeps its text",
       {{kCopier, 1000, "x"}, {0, 4000, ""}, {kBridge, 4003, "x", true, kGnome, kKept}},
       {"x"}},
      {"GNOME: an X11 program copies the same text again",
       {{kCopier, 1000, "x"}, {kCopier, 3000, "x"}},
       {"x", "x"}},
      {"GNOME: a Wayland copy after an X11 one, the same text",
       {{kCopier, 1000, "x"}, {kBridge, 3000, "x", true, kGnome, kWlCopy}},
       {"x", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimSystem system;
    Viewer viewer;
    Play(system, c.events);
    EXPECT_EQ(viewer.captured, c.captured);
  }
}

// What the desktop cannot tell apart: after a one-shot copier has gone, the same text copied in
// another program soon after looks exactly like a manager putting it back.
TEST(ClipboardPolicyTest, TheSameTextSoonAfterAOneShotCopierWentAwayIsTakenForARestore) {
  sim::SimSystem system;
  Viewer viewer;
  Play(system, {{kCopier, 1000, "a"}, {0, 1020, ""}, {kOther, 1300, "a"}});
  EXPECT_EQ(viewer.captured, std::vector<std::string>{"a"});
}

// On GNOME every Wayland program's copy comes from mutter's one bridge window, which asserts the
// selection again when mutter keeps a text. The newest text copied again is told from a keeping
// only when it comes from the program that copied it before (the same types) and that program
// does not offer exactly what mutter keeps a text with; otherwise it is not written.
TEST(ClipboardPolicyTest,
     OnGnomeTheNewestTextAgainIsTakenForAKeepingUnlessItsProgramCopiedItBefore) {
  const std::vector<std::string> kEditor = {"text/plain;charset=utf-8", "text/plain", "TARGETS",
                                            "UTF8_STRING", "TIMESTAMP"};
  const std::vector<Case> cases = {
      {"from another program",
       {{kBridge, 1000, "a", true, kGnome, kEditor}, {kBridge, 3000, "a", true, kGnome, kWlCopy}},
       {"a"}},
      {"after mutter kept it",
       {{kBridge, 1000, "a", true, kGnome, kWlCopy},
        {kBridge, 2000, "a", true, kGnome, kKept},
        {kBridge, 4000, "a", true, kGnome, kWlCopy}},
       {"a"}},
      {"from a program that offers what mutter keeps",
       {{kBridge, 1000, "a", true, kGnome, kKept}, {kBridge, 3000, "a", true, kGnome, kKept}},
       {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimSystem system;
    Viewer viewer;
    Play(system, c.events);
    EXPECT_EQ(viewer.captured, c.captured);
  }
}

TEST(ClipboardPolicyTest, EachCopyIsReadOnceAndAStormIsFoldedIntoOneReport) {
  sim::SimSystem system;
  Viewer viewer;
  // The handler's question and its capture take one read.
  Play(system, {{kCopier, 1000, "a"}});
  EXPECT_EQ(system.sim().clipboardReads, 1);
  // A manager's takeover is read once to compare, and not reported.
  Play(system, {{kManager, 1010, "a"}});
  EXPECT_EQ(system.sim().clipboardReads, 2);
  EXPECT_EQ(viewer.reports, 1);
  // A reported change after a comparison: the comparison's read serves the handler.
  Play(system, {{kOther, 1020, "b"}});
  EXPECT_EQ(system.sim().clipboardReads, 3);
  EXPECT_EQ(viewer.captured, (std::vector<std::string>{"a", "b"}));

  // 200 copies from as many programs before the loop gets to report: one report, one read.
  std::vector<Event> storm;
  for (int i = 0; i < 200; ++i) {
    storm.push_back({0x1000000u + static_cast<ClipboardOwner>(i), 5000u + static_cast<unsigned>(i),
                     "storm " + std::to_string(i), i == 199});
  }
  Play(system, storm);
  EXPECT_EQ(viewer.reports, 3);
  EXPECT_EQ(viewer.captured.back(), "storm 199");
  EXPECT_EQ(system.sim().clipboardReads, 4);

  // The same storm reported copy by copy: each once, none twice.
  viewer.captured.clear();
  for (Event& e : storm) {
    e.time += 100000;
    e.report = true;
  }
  Play(system, storm);
  ASSERT_EQ(viewer.captured.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(viewer.captured[i], "storm " + std::to_string(i));
}

TEST(ClipboardPolicyTest, AChangeTheHostHasReadIsNotReportedAgain) {
  ClipboardPolicy policy;
  policy.Changed(kCopier, 1000);
  policy.Reported();
  // The handler of the first change reads the second, which came meanwhile: its own report
  // would write the same text twice.
  policy.Changed(kOther, 9000);
  EXPECT_EQ(policy.Pending(), ClipboardPolicy::Next::Report);
  EXPECT_FALSE(policy.Read(policy.Latest(), ClipboardContents::Text("b"), true));
  EXPECT_EQ(policy.Pending(), ClipboardPolicy::Next::Nothing);
  // A read that is not the host's (a comparison) settles nothing by itself.
  policy.Changed(kCopier, 20000);
  EXPECT_FALSE(policy.Read(policy.Latest(), ClipboardContents::Text("c"), false));
  EXPECT_EQ(policy.Pending(), ClipboardPolicy::Next::Report);
  // Nor does a read of an earlier change.
  const unsigned long earlier = policy.Latest();
  policy.Changed(kOther, 30000);
  EXPECT_FALSE(policy.Read(earlier, ClipboardContents::Text("c"), true));
  EXPECT_EQ(policy.Pending(), ClipboardPolicy::Next::Report);
}

}  // namespace
