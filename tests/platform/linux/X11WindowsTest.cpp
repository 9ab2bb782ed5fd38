#include "platform/linux/X11Windows.h"

#include <gtest/gtest.h>
#include <poll.h>

// After the test framework: Xlib defines None, which the framework uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/X11ApplicationWindow.h"
#include "tests/support/TestSupport.h"

using platform::linux_services::X11TopLevelWindow;
using platform::linux_services::X11Windows;

namespace {

// Another client's connection, which owns the windows the tests look for.
class Client {
 public:
  explicit Client(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  // Closing the connection also destroys the windows created through it. A Client must therefore
  // outlive the checks on its windows, and none of them stay behind for the next test.
  ~Client() { XCloseDisplay(display_); }
  // A copy would close the same connection a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ::Display* Get() const { return display_; }
  Window Root() const { return DefaultRootWindow(display_); }
  Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

  // Without utf8Title the window has no _NET_WM_NAME, and without oldTitle no WM_NAME, so a test
  // can offer either title, both or none.
  Window CreateWindow(const char* className, const std::optional<std::string>& utf8Title,
                      const char* oldTitle, bool map) {
    Window window = XCreateSimpleWindow(display_, Root(), 0, 0, 50, 50, 0, 0, 0);
    // XClassHint takes pointers to non-const char, hence the local copies; XSetClassHint sends the
    // text, so they need not live longer.
    std::string instance = "instance";
    std::string klass = className;
    XClassHint hint{instance.data(), klass.data()};
    XSetClassHint(display_, window, &hint);
    if (utf8Title) {
      XChangeProperty(display_, window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title->data()),
                      static_cast<int>(utf8Title->size()));
    }
    if (oldTitle != nullptr) XStoreName(display_, window, oldTitle);
    if (map) XMapWindow(display_, window);
    // Waits until the server has handled the requests; before that, another connection might not
    // find the window yet.
    XSync(display_, False);
    return window;
  }

  void SetWindows(Window window, const char* property, const std::vector<Window>& value) {
    // Xlib expects format 32 data as an array of long, even where long has 64 bits. An empty
    // vector still sets the property, with no items.
    std::vector<long> items(value.begin(), value.end());
    XChangeProperty(display_, window, Intern(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(items.data()), static_cast<int>(items.size()));
    XSync(display_, False);
  }

 private:
  ::Display* display_;
};

// The result points into the vector and is valid only until that is changed or assigned again;
// nullptr means the id is not listed.
const X11TopLevelWindow* Find(const std::vector<X11TopLevelWindow>& windows, unsigned long id) {
  auto it = std::find_if(windows.begin(), windows.end(),
                         [id](const X11TopLevelWindow& w) { return w.id == id; });
  return it == windows.end() ? nullptr : &*it;
}

class X11WindowsTest : public ::testing::Test {
 protected:
  // When no server starts, the pointer stays null: SetUp() then skips each test, and deleting null
  // does nothing.
  static void SetUpTestSuite() { server_ = qntest::Xvfb::Start().release(); }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "needs Xvfb";
  }
  static qntest::Xvfb* server_;
};

qntest::Xvfb* X11WindowsTest::server_ = nullptr;

TEST_F(X11WindowsTest, WithoutWindowManagerListsRootChildrenAndFocusesDirectly) {
  Client client(server_->Display());
  // Carries both titles, so the check below shows that _NET_WM_NAME goes before WM_NAME.
  const Window japanese =
      client.CreateWindow("Quillnest", std::string("日本語の題名"), "fallback", true);
  // The byte 0xe9 alone is not valid UTF-8; the title is expected back with that byte unchanged.
  const Window latin = client.CreateWindow("Other", std::nullopt, "plain \xe9", true);
  const Window hidden = client.CreateWindow("Hidden", std::nullopt, nullptr, false);

  X11Windows windows(server_->Display());
  const std::vector<X11TopLevelWindow> list = windows.TopLevelWindows();
  ASSERT_NE(Find(list, japanese), nullptr);
  EXPECT_EQ(Find(list, japanese)->className, "Quillnest");
  EXPECT_EQ(Find(list, japanese)->title, "日本語の題名");
  ASSERT_NE(Find(list, latin), nullptr);
  EXPECT_EQ(Find(list, latin)->className, "Other");
  EXPECT_EQ(Find(list, latin)->title, "plain \xe9");
  ASSERT_NE(Find(list, hidden), nullptr);
  EXPECT_EQ(Find(list, hidden)->title, "");

  // The first window, below the second, comes to the top and gets the focus.
  ASSERT_TRUE(windows.Activate(japanese));
  Window focus = None;
  int revert = 0;
  XGetInputFocus(client.Get(), &focus, &revert);
  EXPECT_EQ(focus, japanese);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  ASSERT_TRUE(XQueryTree(client.Get(), client.Root(), &root, &parent, &children, &count));
  // XQueryTree lists children from bottom to top, so the last one is the topmost. With a count of
  // 0 the unsigned index count - 1 would wrap around.
  ASSERT_GT(count, 0u);
  EXPECT_EQ(children[count - 1], japanese);
  XFree(children);

  EXPECT_TRUE(windows.Activate(hidden)) << "an unmapped window is raised, not focused";
  EXPECT_FALSE(windows.Activate(0x7fffff)) << "no such window";
}

TEST_F(X11WindowsTest, WindowManagerListsClientsAndActivates) {
  Client client(server_->Display());
  const Window listed = client.CreateWindow("Listed", std::string("listed"), nullptr, true);
  const Window unlisted = client.CreateWindow("Unlisted", std::string("unlisted"), nullptr, true);

  // A stand-in window manager: redirects the root's structure requests and publishes its hints.
  Client manager(server_->Display());
  // Comes after the windows are mapped: from here on, a map request of another client for a child
  // of the root arrives here as an event and is not carried out.
  XSelectInput(manager.Get(), manager.Root(), SubstructureRedirectMask);
  const Window check = XCreateSimpleWindow(manager.Get(), manager.Root(), 0, 0, 1, 1, 0, 0, 0);
  // A live manager is recognised by a window that names itself in this property while the root
  // names the same window.
  manager.SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
  manager.SetWindows(manager.Root(), "_NET_SUPPORTING_WM_CHECK", {check});
  std::vector<long> supported{static_cast<long>(manager.Intern("_NET_CLIENT_LIST")),
                              static_cast<long>(manager.Intern("_NET_ACTIVE_WINDOW"))};
  XChangeProperty(manager.Get(), manager.Root(), manager.Intern("_NET_SUPPORTED"), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(supported.data()),
                  static_cast<int>(supported.size()));
  manager.SetWindows(manager.Root(), "_NET_CLIENT_LIST", {listed});

  X11Windows windows(server_->Display());
  std::vector<X11TopLevelWindow> list = windows.TopLevelWindows();
  // Both windows are mapped children of the root, so a single entry shows that the list came from
  // _NET_CLIENT_LIST.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, listed);
  EXPECT_EQ(list[0].className, "Listed");

  ASSERT_TRUE(windows.Activate(listed));
  XEvent event;
  bool asked = false;
  pollfd fd{ConnectionNumber(manager.Get()), POLLIN, 0};
  // XPending comes first because Xlib may already have read the event into its queue, where poll()
  // cannot see it. Five seconds without any event end the loop with asked still false.
  while (!asked && (XPending(manager.Get()) > 0 || poll(&fd, 1, 5000) > 0)) {
    XNextEvent(manager.Get(), &event);
    asked = event.type == ClientMessage &&
            event.xclient.message_type == manager.Intern("_NET_ACTIVE_WINDOW");
  }
  ASSERT_TRUE(asked);
  EXPECT_EQ(event.xclient.window, listed);
  // In the window manager hints, source 2 means a pager or similar tool acting for the user; 1
  // would be an ordinary application.
  EXPECT_EQ(event.xclient.data.l[0], 2);

  // A manager that is gone leaves its hints behind; they are not trusted.
  XDestroyWindow(manager.Get(), check);
  XSync(manager.Get(), False);
  // The root still names the destroyed window and lists one client. Finding the unlisted window
  // too shows that the root's children are used again.
  list = windows.TopLevelWindows();
  EXPECT_NE(Find(list, listed), nullptr);
  EXPECT_NE(Find(list, unlisted), nullptr);

  // Properties of the root outlast the connection that set them, so the next test on this server
  // would see them.
  for (const char* hint : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST"}) {
    XDeleteProperty(manager.Get(), manager.Root(), manager.Intern(hint));
  }
  XSync(manager.Get(), False);
}

TEST_F(X11WindowsTest, AnotherInstancesApplicationWindowIsFoundAndAskedToComeForward) {
  Client first(server_->Display());
  platform::linux_services::X11ApplicationWindow application(first.Get(), "quillnest");
  application.SetTitle("renamed");
  XSync(first.Get(), False);

  // A window manager lists only mapped clients; the application window is found all the same.
  Client manager(server_->Display());
  const Window check = XCreateSimpleWindow(manager.Get(), manager.Root(), 0, 0, 1, 1, 0, 0, 0);
  manager.SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
  manager.SetWindows(manager.Root(), "_NET_SUPPORTING_WM_CHECK", {check});
  long supported = static_cast<long>(manager.Intern("_NET_CLIENT_LIST"));
  XChangeProperty(manager.Get(), manager.Root(), manager.Intern("_NET_SUPPORTED"), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&supported), 1);
  // The manager looks alive but lists nothing, so the application window can only be found by some
  // way other than this list.
  manager.SetWindows(manager.Root(), "_NET_CLIENT_LIST", {});

  X11Windows windows(server_->Display());
  const std::vector<X11TopLevelWindow> list = windows.TopLevelWindows();
  const X11TopLevelWindow* found = Find(list, application.Id());
  ASSERT_NE(found, nullptr);
  // The class is this fixed name and not the "quillnest" given to the constructor, while the title
  // follows SetTitle().
  EXPECT_EQ(found->className, "TApplication");
  EXPECT_EQ(found->title, "renamed");

  // Activating it asks the program that owns it, not the window manager.
  ASSERT_TRUE(windows.Activate(application.Id()));
  XEvent event;
  bool asked = false;
  // Waits on the connection that owns the application window, not on the manager's, since the
  // request has to arrive there.
  pollfd fd{ConnectionNumber(first.Get()), POLLIN, 0};
  while (!asked && (XPending(first.Get()) > 0 || poll(&fd, 1, 5000) > 0)) {
    XNextEvent(first.Get(), &event);
    asked = event.type == ClientMessage &&
            application.IsActivationRequest(event.xclient.window, event.xclient.message_type);
  }
  EXPECT_TRUE(asked);

  XDestroyWindow(manager.Get(), check);
  for (const char* hint : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST"}) {
    XDeleteProperty(manager.Get(), manager.Root(), manager.Intern(hint));
  }
  XSync(manager.Get(), False);
}

}  // namespace
