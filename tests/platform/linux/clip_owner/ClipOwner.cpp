// A clipboard owner for the tests: takes the CLIPBOARD selection and offers the given targets,
// which xclip cannot do (it offers one target only).
//
//   qn_test_clip_owner [--silent] [--no-targets] TARGET=VALUE...   (split at the last "=")
//
// --silent: never answers a request (an owner that hangs).
// --no-targets: refuses TARGETS (an owner that does not list its targets).
// --grow BYTES: answers a text request with 1 MiB and then keeps growing that reply, 256 KiB
//   a millisecond, up to BYTES (an owner whose plain reply grows while it is read).
// --delay MS: answers each request MS milliseconds after it came (a slow owner).
// --type TARGET=TYPE: answers TARGET with a value of TYPE (TEXT as COMPOUND_TEXT, say).
// --incr FORMAT:TYPE:BYTES/...: answers a text request by an incremental transfer of these
//   pieces (BYTES of format 16 are taken two at a time), then the empty piece that ends it.
// Exits when it loses the selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A requestor may destroy its window while a reply still grows: no reason to stop owning.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

struct Piece {
  int format;
  std::string type;
  std::string bytes;
};

std::vector<Piece> ParsePieces(const std::string& list) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('/', at);
    if (end == std::string::npos) end = list.size();
    const std::string piece = list.substr(at, end - at);
    const std::size_t first = piece.find(':');
    const std::size_t second = piece.find(':', first + 1);
    pieces.push_back({std::atoi(piece.substr(0, first).c_str()),
                      piece.substr(first + 1, second - first - 1), piece.substr(second + 1)});
    at = end + 1;
  }
  return pieces;
}

// An incremental transfer under way: the next piece goes out once the requestor deleted the
// one before.
struct Transfer {
  Atom property;
  std::size_t next;
};

void PutPiece(Display* display, Window requestor, Atom property, const Piece& piece) {
  XChangeProperty(
      display, requestor, property, XInternAtom(display, piece.type.c_str(), False), piece.format,
      PropModeReplace, reinterpret_cast<const unsigned char*>(piece.bytes.data()),
      static_cast<int>(piece.bytes.size() / static_cast<std::size_t>(piece.format / 8)));
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false;
  bool listTargets = true;
  std::size_t grow = 0;
  int delayMs = 0;
  std::map<std::string, std::string> answerTypes;
  std::vector<Piece> pieces;
  std::vector<std::pair<std::string, std::string>> offers;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--silent") {
      silent = true;
    } else if (arg == "--no-targets") {
      listTargets = false;
    } else if (arg == "--grow" && i + 1 < argc) {
      grow = std::stoul(argv[++i]);
    } else if (arg == "--delay" && i + 1 < argc) {
      delayMs = std::atoi(argv[++i]);
    } else if (arg == "--type" && i + 1 < argc) {
      const std::string pair = argv[++i];
      answerTypes[pair.substr(0, pair.rfind('='))] = pair.substr(pair.rfind('=') + 1);
    } else if (arg == "--incr" && i + 1 < argc) {
      pieces = ParsePieces(argv[++i]);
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

  const Atom incr = XInternAtom(display, "INCR", False);
  std::map<Window, Transfer> transfers;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      auto transfer = transfers.find(event.xproperty.window);
      if (transfer == transfers.end() || transfer->second.property != event.xproperty.atom) {
        continue;
      }
      if (transfer->second.next < pieces.size()) {
        PutPiece(display, transfer->first, transfer->second.property,
                 pieces[transfer->second.next++]);
      } else {
        PutPiece(display, transfer->first, transfer->second.property, {8, pieces[0].type, ""});
        transfers.erase(transfer);
      }
      continue;
    }
    if (event.type != SelectionRequest || silent) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    const Atom property = request.property == None ? request.target : request.property;
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    bool answered = false;
    if (request.target == targets && listTargets) {
      std::vector<long> list{static_cast<long>(targets)};
      for (Atom atom : offered) list.push_back(static_cast<long>(atom));
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      answered = true;
    }
    const std::string growing(grow > 0 ? std::size_t{1} << 20 : 0, 'g');
    for (size_t i = 0; i < offered.size() && !answered && !pieces.empty(); ++i) {
      if (offered[i] != request.target) continue;
      XSelectInput(display, request.requestor, PropertyChangeMask);
      const long size = 0;
      XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      transfers[request.requestor] = {property, 0};
      answered = true;
    }
    for (size_t i = 0; i < offered.size() && !answered; ++i) {
      if (offered[i] != request.target) continue;
      const std::string& value = grow > 0 ? growing : offers[i].second;
      const auto type = answerTypes.find(offers[i].first);
      const Atom valueType = type == answerTypes.end()
                                 ? request.target
                                 : XInternAtom(display, type->second.c_str(), False);
      XChangeProperty(display, request.requestor, property, valueType, 8, PropModeReplace,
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
