/*
 * Checks how ChooseSessionPlatform turns the display variables into a Qt platform, a clipboard
 * route and a message for the user. Its inputs are environment variables and its outputs are the
 * returned SessionPlatform and QT_QPA_PLATFORM, so the tests share process-wide state. The fixture
 * clears that state before each test and restores it afterwards; within a test, a choice can leave
 * QT_QPA_PLATFORM set for the next call.
 */
#include "platform/qt/SessionPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace platform::qt {
namespace {

// The choice reads and writes the environment: each case starts from the variables it names
// and puts back what was there.
class SessionPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      // Copied before unsetenv, because getenv's pointer may not outlive the change. nullopt marks
      // a variable that was unset, as distinct from one set to empty.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
    // A runtime folder with no compositor in it.
    setenv("XDG_RUNTIME_DIR", ::testing::TempDir().c_str(), 1);
  }
  void TearDown() override {
    // Runs after failed expectations too, so a failing case does not leak its variables into the
    // next.
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static std::string Platform() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    // An unset variable reads as "", since a std::string must not be built from null.
    return value ? value : "";
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(SessionPlatformTest, AnX11SessionRunsOnXcbWithoutANotice) {
  // No X server is started for :77; the expectations rest on the variable alone.
  setenv("DISPLAY", ":77", 1);
  const SessionPlatform session = ChooseSessionPlatform();
  EXPECT_TRUE(session.displayAvailable);
  EXPECT_FALSE(session.waylandClipboard);
  EXPECT_EQ(session.notice, "");
  EXPECT_EQ(Platform(), "xcb");
}

TEST_F(SessionPlatformTest, AWaylandSessionWithoutClipboardControlFallsBackToX11AndSaysSo) {
  setenv("DISPLAY", ":77", 1);
  setenv("WAYLAND_DISPLAY", "qn-no-such-compositor", 1);
  const SessionPlatform session = ChooseSessionPlatform();
  EXPECT_TRUE(session.displayAvailable);
  EXPECT_FALSE(session.waylandClipboard);
  EXPECT_NE(session.notice.find("copies made in Wayland programs may be missed"),
            std::string::npos);
  EXPECT_EQ(Platform(), "xcb");
}

TEST_F(SessionPlatformTest, APlatformTheUserSetIsKept) {
  setenv("WAYLAND_DISPLAY", "qn-no-such-compositor", 1);
  // With DISPLAY unset and this compositor unreachable, the session counts as available only
  // because of this setting.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const SessionPlatform session = ChooseSessionPlatform();
  EXPECT_TRUE(session.displayAvailable);
  EXPECT_EQ(Platform(), "offscreen");
}

TEST_F(SessionPlatformTest, WithoutAUsableDisplayTheProgramSaysWhatIsMissing) {
  SessionPlatform session = ChooseSessionPlatform();
  EXPECT_FALSE(session.displayAvailable);
  EXPECT_EQ(session.missing, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");

  // A compositor with neither clipboard control nor Xwayland.
  unsetenv("QT_QPA_PLATFORM");
  setenv("WAYLAND_DISPLAY", "qn-no-such-compositor", 1);
  session = ChooseSessionPlatform();
  EXPECT_FALSE(session.displayAvailable);
  EXPECT_EQ(session.missing,
            "the Wayland display qn-no-such-compositor cannot be reached or offers no clipboard "
            "control, and there is no X display (DISPLAY is not set; no Xwayland) to watch the "
            "clipboard through");

  // Without this, the message for a missing WAYLAND_DISPLAY would not apply.
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  session = ChooseSessionPlatform();
  EXPECT_FALSE(session.displayAvailable);
  EXPECT_EQ(session.missing,
            "no Wayland display (QT_QPA_PLATFORM is wayland, but WAYLAND_DISPLAY is not set)");

  // WAYLAND_DISPLAY is still unset here, so xcb with DISPLAY is enough for an empty message.
  setenv("DISPLAY", ":77", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  EXPECT_EQ(ChooseSessionPlatform().missing, "");
}

}  // namespace
}  // namespace platform::qt
