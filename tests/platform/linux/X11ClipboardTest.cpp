#include "platform/linux/X11Clipboard.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "tests/support/TestSupport.h"

// After the test framework: Xlib defines None, which the framework uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using platform::ClipboardContents;
using platform::linux_services::X11Clipboard;
using namespace std::chrono_literals;

namespace {

class X11ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qntest::ProgramExists("xclip")) return;
    server_ = qntest::Xvfb::Start().release();
    if (server_ == nullptr) return;
    runtimeDir_ = new qntest::TempDir;
    display_ = new qntest::ScopedEnv("DISPLAY", server_->Display());
    runtime_ = new qntest::ScopedEnv("XDG_RUNTIME_DIR", runtimeDir_->Path());
  }
  static void TearDownTestSuite() {
    delete runtime_;
    delete display_;
    delete runtimeDir_;
    delete server_;
  }

  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "needs Xvfb and xclip";
    // An owner of an earlier test may have exited without the server having noticed yet; once
    // the clipboard has no owner, that late notice changes nothing and reports no change.
    Display* display = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display, nullptr);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
    XCloseDisplay(display);
    clipboard_ = std::make_unique<X11Clipboard>(server_->Display());
    clipboard_->onChange = [this] { ++changes_; };
  }

  // Puts `bytes` on the clipboard with xclip (optionally as `target`) and waits until the
  // clipboard reports the new owner.
  std::unique_ptr<qntest::Child> Copy(const std::string& bytes, const std::string& target = {}) {
    const std::string file = files_.Path() + "/copy" + std::to_string(copies_++);
    qntest::WriteFile(file, bytes);
    std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-quiet"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    argv.push_back(file);
    return Own(argv);
  }

  // Starts a clipboard owner and waits for the change it causes.
  std::unique_ptr<qntest::Child> Own(const std::vector<std::string>& argv) {
    const int before = changes_;
    auto owner = std::make_unique<qntest::Child>(argv);
    EXPECT_TRUE(WaitForChanges(before + 1)) << argv[0] << " did not take the clipboard";
    return owner;
  }

  // Runs the clipboard's events as an event loop would until `count` changes have been reported
  // in all, or a generous deadline passes.
  bool WaitForChanges(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      clipboard_->ProcessPendingEvents();
      if (changes_ >= count) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{clipboard_->ConnectionFd(), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  // The changes reported so far, after a round trip to the server has brought in every event
  // caused before it.
  int SettledChanges() {
    clipboard_->HasText();
    clipboard_->ProcessPendingEvents();
    return changes_;
  }

  static qntest::Xvfb* server_;
  static qntest::TempDir* runtimeDir_;
  static qntest::ScopedEnv* display_;
  static qntest::ScopedEnv* runtime_;

  qntest::TempDir files_;
  int copies_ = 0;
  std::unique_ptr<X11Clipboard> clipboard_;
  int changes_ = 0;
};

qntest::Xvfb* X11ClipboardTest::server_ = nullptr;
qntest::TempDir* X11ClipboardTest::runtimeDir_ = nullptr;
qntest::ScopedEnv* X11ClipboardTest::display_ = nullptr;
qntest::ScopedEnv* X11ClipboardTest::runtime_ = nullptr;

void ExpectText(const ClipboardContents& contents, const std::string& bytes) {
  ASSERT_EQ(contents.state, ClipboardContents::State::Text);
  EXPECT_EQ(contents.text, bytes);
}

TEST_F(X11ClipboardTest, TextComesBackByteForByteWithOneChangePerCopy) {
  struct Case {
    std::string copied, read;
  };
  const std::vector<Case> cases{
      {"one\ntwo\n", "one\ntwo\n"},
      {"one\rtwo", "one\rtwo"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"日本語のテキスト\n", "日本語のテキスト\n"},
      {"\xff\xfe not UTF-8 \x82\xa0", "\xff\xfe not UTF-8 \x82\xa0"},
      {std::string("before\0after", 12), "before"},
      {"", ""},
  };
  // Each copy replaces the one before, whose owner then exits without changing the owner again.
  std::vector<std::unique_ptr<qntest::Child>> owners;
  int copies = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.copied));
    owners.push_back(Copy(c.copied));
    ++copies;
    EXPECT_TRUE(clipboard_->HasText());
    ExpectText(clipboard_->Read(), c.read);
    EXPECT_EQ(SettledChanges(), copies);
  }
}

TEST_F(X11ClipboardTest, SameTextTwiceIsTwoChanges) {
  auto first = Copy("same");
  auto second = Copy("same");
  EXPECT_EQ(SettledChanges(), 2);
  ExpectText(clipboard_->Read(), "same");
}

TEST_F(X11ClipboardTest, NoOwnerAndOwnerThatExitsGiveNoText) {
  auto owner = Copy("short-lived");
  owner->Stop();
  EXPECT_TRUE(WaitForChanges(2)) << "the owner's exit is a change";
  EXPECT_EQ(clipboard_->Read().state, ClipboardContents::State::NoText);
  EXPECT_FALSE(clipboard_->HasText());
  EXPECT_EQ(SettledChanges(), 2);
}

TEST_F(X11ClipboardTest, LargeTextArrivesWholeByIncrementalTransfer) {
  std::string text;
  text.reserve(20u << 20);
  std::mt19937 random(42);
  while (text.size() < (20u << 20)) {
    text += std::to_string(random()) + " ぷらいべーと\t\xfe\r\n";
  }
  auto owner = Copy(text);
  const ClipboardContents contents = clipboard_->Read();
  ASSERT_EQ(contents.state, ClipboardContents::State::Text);
  EXPECT_EQ(contents.text.size(), text.size());
  EXPECT_TRUE(contents.text == text);

  // Each piece is cut at a NUL as it comes: one in a later piece ends the text there.
  const std::size_t nul = (3u << 20) + 5;
  auto cut = Copy(text.substr(0, nul) + '\0' + text.substr(nul));
  const ClipboardContents cutContents = clipboard_->Read();
  ASSERT_EQ(cutContents.state, ClipboardContents::State::Text);
  EXPECT_EQ(cutContents.text.size(), nul);
  EXPECT_TRUE(cutContents.text == text.substr(0, nul));
}

TEST_F(X11ClipboardTest, TransfersPastTheSizeCapAreTooLarge) {
  clipboard_->maxTransferBytes = 1u << 20;
  auto big = Copy(std::string(2u << 20, 'x'));
  const ClipboardContents incremental = clipboard_->Read();
  EXPECT_EQ(incremental.state, ClipboardContents::State::TooLarge);
  EXPECT_GT(incremental.bytes, 1u << 20);
  // A plain reply too: its size is known from the first slice, and the rest is left unread.
  clipboard_->maxTransferBytes = 512u << 10;
  auto plain = Copy(std::string(800000, 'p'));
  const ClipboardContents whole = clipboard_->Read();
  EXPECT_EQ(whole.state, ClipboardContents::State::TooLarge);
  EXPECT_EQ(whole.bytes, 800000u);
  clipboard_->maxTransferBytes = 1u << 20;
  // The cap counts the whole text, not each piece: one just under it still arrives.
  auto fits = Copy(std::string((1u << 20) - 1, 'y'));
  ExpectText(clipboard_->Read(), std::string((1u << 20) - 1, 'y'));
}

TEST_F(X11ClipboardTest, APlainReplyThatKeepsGrowingEndsAtTheCapWhileTheCallerRuns) {
  clipboard_->maxTransferBytes = 4u << 20;
  clipboard_->liveInterval = 0ms;
  int live = 0;
  clipboard_->waitReadable = [&live](int fd, std::chrono::milliseconds timeout) {
    if (timeout == 0ms) {
      // The caller's loop runs between slices; meanwhile the owner grows its reply.
      ++live;
      std::this_thread::sleep_for(50ms);
      return true;
    }
    pollfd readable{fd, POLLIN, 0};
    poll(&readable, 1, static_cast<int>(timeout.count()));
    return true;
  };
  auto grower = Own({QN_TEST_CLIP_OWNER, "--grow", std::to_string(16u << 20), "UTF8_STRING=g"});
  const ClipboardContents contents = clipboard_->Read();
  EXPECT_EQ(contents.state, ClipboardContents::State::TooLarge);
  EXPECT_GT(contents.bytes, 4u << 20);
  EXPECT_GT(live, 0);

  // The caller's loop gives the read up: the clipboard is unreadable for it.
  clipboard_->maxTransferBytes = 512u << 20;
  clipboard_->waitReadable = [](int, std::chrono::milliseconds timeout) { return timeout != 0ms; };
  auto again = Own({QN_TEST_CLIP_OWNER, "--grow", std::to_string(16u << 20), "UTF8_STRING=g"});
  EXPECT_EQ(clipboard_->Read().state, ClipboardContents::State::Unreadable);
}

TEST_F(X11ClipboardTest, ImageOnlyIsNoText) {
  auto owner = Copy("\x89PNG\r\n\x1a\n", "image/png");
  EXPECT_EQ(clipboard_->Read().state, ClipboardContents::State::NoText);
  EXPECT_FALSE(clipboard_->HasText());
}

TEST_F(X11ClipboardTest, TakesTheFirstTextTargetInPreferenceOrder) {
  struct Case {
    std::vector<std::string> options;
    ClipboardContents::State state;
    std::string text;
  };
  const std::vector<Case> cases{
      {{"STRING=latin", "UTF8_STRING=utf8", "TEXT=text"}, ClipboardContents::State::Text, "utf8"},
      {{"TEXT=text", "text/plain;charset=utf-8=mime", "STRING=latin"},
       ClipboardContents::State::Text,
       "mime"},
      {{"TEXT=text", "STRING=latin"}, ClipboardContents::State::Text, "latin"},
      {{"TEXT=text"}, ClipboardContents::State::Text, "text"},
      {{"text/html=<b>x</b>"}, ClipboardContents::State::NoText, ""},
      // An owner that does not list its targets is asked for text directly.
      {{"--no-targets", "STRING=unlisted"}, ClipboardContents::State::Text, "unlisted"},
      {{"--no-targets", "image/png=x"}, ClipboardContents::State::NoText, ""},
  };
  std::vector<std::unique_ptr<qntest::Child>> owners;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> argv{QN_TEST_CLIP_OWNER};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    owners.push_back(Own(argv));
    const ClipboardContents contents = clipboard_->Read();
    EXPECT_EQ(contents.state, c.state);
    EXPECT_EQ(contents.text, c.text);
    EXPECT_EQ(clipboard_->HasText(), c.state == ClipboardContents::State::Text);
  }
}

TEST_F(X11ClipboardTest, SecretEntryOffersNoText) {
  auto secret =
      Own({QN_TEST_CLIP_OWNER, "UTF8_STRING=hunter2", "x-kde-passwordManagerHint=secret"});
  const ClipboardContents contents = clipboard_->Read();
  EXPECT_EQ(contents.state, ClipboardContents::State::NoText);
  EXPECT_EQ(contents.text, "");
  EXPECT_FALSE(clipboard_->HasText());

  // Only the mark "secret" hides the text.
  auto other = Own({QN_TEST_CLIP_OWNER, "UTF8_STRING=plain", "x-kde-passwordManagerHint=other"});
  ExpectText(clipboard_->Read(), "plain");
}

TEST_F(X11ClipboardTest, OwnerThatDoesNotAnswerIsUnreadable) {
  auto silent = Own({QN_TEST_CLIP_OWNER, "--silent", "UTF8_STRING=never"});
  EXPECT_EQ(clipboard_->Read(100ms).state, ClipboardContents::State::Unreadable);
  EXPECT_FALSE(clipboard_->HasText(100ms));
}

TEST_F(X11ClipboardTest, ChangeDuringReadIsKeptAndTheNewOwnerRead) {
  auto silent = Own({QN_TEST_CLIP_OWNER, "--silent", "UTF8_STRING=never"});
  // xclip takes the clipboard while Read() waits for the silent owner: the change is reported
  // afterwards, not from inside Read(), and the text comes from the new owner.
  const std::string file = files_.Path() + "/late";
  qntest::WriteFile(file, "late");
  qntest::Child late({"xclip", "-selection", "clipboard", "-quiet", file});
  const ClipboardContents contents = clipboard_->Read(3s);
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(clipboard_->HasPendingEvents());
  ExpectText(contents, "late");
  clipboard_->ProcessPendingEvents();
  EXPECT_EQ(changes_, 2);
  EXPECT_FALSE(clipboard_->HasPendingEvents());
}

TEST_F(X11ClipboardTest, OnChangeMayReadTheClipboard) {
  std::vector<std::string> seen;
  clipboard_->onChange = [&] {
    ++changes_;
    seen.push_back(clipboard_->Read().text);
  };
  auto first = Copy("first");
  auto second = Copy("second");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(X11ClipboardTest, EachOwnerChangeIsPassedOnAndABurstIsAnnouncedOnce) {
  std::vector<std::unique_ptr<qntest::Child>> owners;
  for (int i = 0; i < 4; ++i) {
    const std::string file = files_.Path() + "/burst" + std::to_string(i);
    qntest::WriteFile(file, "burst " + std::to_string(i));
    owners.push_back(std::make_unique<qntest::Child>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", file}));
  }
  // Let every copier take the clipboard before the events are handled.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::vector<unsigned long> taken;
  clipboard_->onOwnerChange = [&](unsigned long owner, unsigned long, bool) {
    taken.push_back(owner);
  };
  while (taken.size() < 4 && std::chrono::steady_clock::now() < deadline) clipboard_->HasText();
  ASSERT_EQ(taken.size(), 4u);
  for (unsigned long owner : taken) EXPECT_NE(owner, 0u);
  clipboard_->ProcessPendingEvents();
  EXPECT_EQ(changes_, 1);
}

// Under GNOME's Xwayland the window manager's own client (mutter) owns the selection for every
// Wayland program: an owner of that client is told as a bridge, any other is not.
TEST_F(X11ClipboardTest, AnOwnerOfTheWindowManagersClientIsToldAsABridge) {
  const std::unique_ptr<Display, int (*)(Display*)> connection(
      XOpenDisplay(server_->Display().c_str()), XCloseDisplay);
  ASSERT_NE(connection, nullptr);
  Display* wm = connection.get();
  const Window root = DefaultRootWindow(wm);
  const Window check = XCreateSimpleWindow(wm, root, 0, 0, 1, 1, 0, 0, 0);
  const Window bridge = XCreateSimpleWindow(wm, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom checkAtom = XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(wm, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  XSync(wm, False);
  // The window manager is looked for when the watch starts.
  clipboard_ = std::make_unique<X11Clipboard>(server_->Display());
  clipboard_->onChange = [this] { ++changes_; };
  std::vector<std::pair<unsigned long, bool>> taken;
  clipboard_->onOwnerChange = [&](unsigned long owner, unsigned long, bool isBridge) {
    taken.emplace_back(owner, isBridge);
  };
  XSetSelectionOwner(wm, XInternAtom(wm, "CLIPBOARD", False), bridge, CurrentTime);
  XSync(wm, False);
  ASSERT_TRUE(WaitForChanges(changes_ + 1));
  auto copier = Copy("from a program");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], std::make_pair(static_cast<unsigned long>(bridge), true));
  EXPECT_NE(taken[1].first, 0u);
  EXPECT_FALSE(taken[1].second);
  // The targets come with the text, by name.
  const ClipboardContents contents = clipboard_->Read();
  EXPECT_EQ(contents.text, "from a program");
  EXPECT_NE(std::find(contents.types.begin(), contents.types.end(), "UTF8_STRING"),
            contents.types.end());
  XDeleteProperty(wm, root, checkAtom);
  XSync(wm, False);
}

TEST_F(X11ClipboardTest, AWaitThatGivesUpMakesTheReadUnreadableAtOnce) {
  auto silent = Own({QN_TEST_CLIP_OWNER, "--silent", "UTF8_STRING=never"});
  int waits = 0;
  clipboard_->waitReadable = [&](int, std::chrono::milliseconds) {
    ++waits;
    return false;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clipboard_->Read(10s).state, ClipboardContents::State::Unreadable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(waits, 1);
}

TEST(X11ClipboardNoDisplay, ConstructorThrows) {
  EXPECT_THROW(X11Clipboard(":65000"), platform::Exception);
}

}  // namespace
