/*
 * Lists top-level windows and activates one of them, using window properties and client messages
 * on a private connection. The constructor interns the atoms that the methods then use as property
 * names and message types. TopLevelWindows and Activate ask WindowManagerSupports first and fall
 * back to core X requests when the hint is missing. Since that connection drops protocol errors, a
 * vanished window appears as a failed reply, which becomes a skipped entry, an empty list or
 * false.
 */
#include "platform/linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/linux/X11ApplicationWindow.h"

namespace platform::linux_services {

namespace {

// _NET_ACTIVE_WINDOW's source indication for a request that the user made directly, which
// window managers do not hold back as a focus theft.
constexpr long kSourceUser = 2;

// WM_CLASS holds the instance name and the class name, each ended by a NUL byte.
std::string ClassPart(const std::string& wmClass) {
  // For "xterm\0XTerm\0" this gives "XTerm". A value without any NUL yields an empty string; a
  // missing final NUL does no harm, since the second find then returns npos and the rest is taken
  // whole.
  const size_t end = wmClass.find('\0');
  if (end == std::string::npos) return {};
  const std::string rest = wmClass.substr(end + 1);
  return rest.substr(0, rest.find('\0'));
}

}  // namespace

X11Windows::X11Windows(const std::string& displayName) : connection_(displayName) {
  // The order must match the indices read below.
  const char* names[] = {"_NET_SUPPORTING_WM_CHECK",
                         "_NET_SUPPORTED",
                         "_NET_CLIENT_LIST",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         kApplicationWindowMark,
                         kApplicationActivateMessage};
  constexpr int kCount = static_cast<int>(std::size(names));
  Atom atoms[kCount];
  // False creates atoms that do not exist yet, so a hint that nobody has used still gets a valid
  // atom and not None.
  XInternAtoms(connection_.Display(), const_cast<char**>(names), kCount, False, atoms);
  supportingCheck_ = atoms[0];
  supported_ = atoms[1];
  clientList_ = atoms[2];
  activeWindow_ = atoms[3];
  wmName_ = atoms[4];
  utf8String_ = atoms[5];
  applicationMark_ = atoms[6];
  applicationActivate_ = atoms[7];
}

std::vector<X11TopLevelWindow> X11Windows::TopLevelWindows() {
  Display* display = connection_.Display();
  const Window root = DefaultRootWindow(display);
  std::vector<unsigned long> children;
  Window rootReturn = None;
  Window parent = None;
  Window* list = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &list, &count) != 0 && list != nullptr) {
    children.assign(list, list + count);
  }
  if (list != nullptr) XFree(list);
  std::vector<unsigned long> ids;
  if (WindowManagerSupports(clientList_)) {
    ids = WindowProperty(root, clientList_);
    // Application windows are never mapped, so a window manager does not list them.
    for (unsigned long child : children) {
      if (IsApplicationWindow(child) && std::find(ids.begin(), ids.end(), child) == ids.end()) {
        ids.push_back(child);
      }
    }
  } else {
    ids = std::move(children);
  }

  std::vector<X11TopLevelWindow> windows;
  for (unsigned long id : ids) {
    std::optional<X11Property> wmClass = connection_.GetProperty(id, XA_WM_CLASS, false);
    if (!wmClass) continue;  // gone
    X11TopLevelWindow window;
    window.id = id;
    window.className = ClassPart(wmClass->bytes);
    std::optional<X11Property> name = connection_.GetProperty(id, wmName_, false);
    // A window without _NET_WM_NAME still gives a result, with type None and format 0, so the type
    // decides whether WM_NAME is read. With both absent the title stays empty and the window is
    // still listed.
    if (name && name->type == utf8String_ && name->format == 8) {
      window.title = std::move(name->bytes);
    } else if (std::optional<X11Property> oldName =
                   connection_.GetProperty(id, XA_WM_NAME, false)) {
      window.title = std::move(oldName->bytes);
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

bool X11Windows::Activate(unsigned long window) {
  Display* display = connection_.Display();
  XWindowAttributes attributes;
  // Doubles as the existence check: the error for a dead window id is dropped and the call returns
  // 0.
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  const Window root = DefaultRootWindow(display);
  if (IsApplicationWindow(window)) {
    // Another instance of ours: it brings forward what it has to show itself.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = applicationActivate_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  } else if (WindowManagerSupports(activeWindow_)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = activeWindow_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourceUser;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = None;
    // The message names the target window but goes to the root, where the window manager receives
    // it through its substructure redirection.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XRaiseWindow(display, window);
    // Focusing a window that is not viewable is an error.
    if (attributes.map_state == IsViewable) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
  }
  // The requests above wait for no reply and may still sit in Xlib's buffer; the sync pushes them
  // out. The true that follows means that the window existed when checked, not that it got the
  // focus.
  XSync(display, False);
  return true;
}

bool X11Windows::IsApplicationWindow(unsigned long window) {
  return !WindowProperty(window, applicationMark_).empty();
}

// A window manager that died leaves its hints on the root window; its check window, which names
// itself, is gone with it.
bool X11Windows::WindowManagerSupports(unsigned long hint) {
  const Window root = DefaultRootWindow(connection_.Display());
  const std::vector<unsigned long> check = WindowProperty(root, supportingCheck_);
  if (check.size() != 1 || WindowProperty(check[0], supportingCheck_) != check) return false;
  const std::vector<unsigned long> supported = WindowProperty(root, supported_);
  return std::find(supported.begin(), supported.end(), hint) != supported.end();
}

std::vector<unsigned long> X11Windows::WindowProperty(unsigned long window,
                                                      unsigned long property) {
  std::optional<X11Property> value = connection_.GetProperty(window, property, false);
  // An absent property has format 0, so absence, a failed request and a wrong format all reach the
  // callers as an empty list.
  if (!value || value->format != 32) return {};
  return std::move(value->items);
}

bool SystemTrayPresent(_XDisplay* display) {
  if (display == nullptr) return false;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  // The tray's selection is named per screen, _NET_SYSTEM_TRAY_S0 for screen 0; a running tray
  // manager owns it.
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, selection) != None;
}

}  // namespace platform::linux_services
