// A clipboard owner for the tests: takes the CLIPBOARD selection and offers the given targets,
// which xclip cannot do (it offers one target only).
//
//   qn_test_clip_owner [--silent] [--no-targets] TARGET=VALUE...   (split at the last "=")
//
// --silent: never answers a request (an owner that hangs).
// --no-targets: refuses TARGETS (an owner that does not list its targets).
// --grow BYTES: answers a text request with 1 MiB and then keeps growing that reply, 256 KiB
//   a millisecond, up to BYTES (an owner whose plain reply grows while it is read).
// Exits when it loses the selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A requestor may destroy its window while a reply still grows: no reason to stop owning.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false;
  bool listTargets = true;
  std::size_t grow = 0;
  std::vector<std::pair<std::string, std::string>> offers;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--silent") {
      silent = true;
    } else if (arg == "--no-targets") {
      listTargets = false;
    } else if (arg == "--grow" && i + 1 < argc) {
      grow = std::stoul(argv[++i]);
    } else if (size_t eq = arg.rfind('='); eq != std::string::npos) {
      offers.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else {
      return 2;
    }
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  std::vector<Atom> offered;
  for (const auto& offer : offers)
    offered.push_back(XInternAtom(display, offer.first.c_str(), False));

  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) return 3;
  XSetErrorHandler(IgnoreErrors);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest || silent) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    const Atom property = request.property == None ? request.target : request.property;
    bool answered = false;
    if (request.target == targets && listTargets) {
      std::vector<long> list{static_cast<long>(targets)};
      for (Atom atom : offered) list.push_back(static_cast<long>(atom));
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      answered = true;
    }
    const std::string growing(grow > 0 ? std::size_t{1} << 20 : 0, 'g');
    for (size_t i = 0; i < offered.size() && !answered; ++i) {
      if (offered[i] != request.target) continue;
      const std::string& value = grow > 0 ? growing : offers[i].second;
      XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(value.data()),
                      static_cast<int>(value.size()));
      answered = true;
    }
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = answered ? property : None;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
    if (grow == 0 || !answered || request.target == targets) continue;
    const std::string piece(std::size_t{256} << 10, 'g');
    for (std::size_t size = growing.size(); size < grow && XPending(display) == 0;
         size += piece.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      XChangeProperty(display, request.requestor, property, request.target, 8, PropModeAppend,
                      reinterpret_cast<const unsigned char*>(piece.data()),
                      static_cast<int>(piece.size()));
      XFlush(display);
    }
  }
  XCloseDisplay(display);
  return 0;
}
