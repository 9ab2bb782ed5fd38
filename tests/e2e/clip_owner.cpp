// A clipboard owner for the end-to-end tests: offers the given targets on CLIPBOARD until another
// client takes the selection or it is killed. Usage:
//   qn_clip_owner [--mute] TARGET=FILE...   (split at the last "=")
// Prints "ready" once it owns the selection, "request TARGET" for every request it receives,
// "sent TARGET WINDOW" (the requestor's window, in hex) for every answer with data, and "done" when
// a window that asked something is destroyed (the requestor has finished with this owner: it got
// its answers or gave up). With --leave-on-term, SIGTERM makes it give the selection up, answer
// the requests already sent to it and only then exit, so that no requestor waits for an answer
// that never comes (a copier that exits between a request and its answer leaves the requestor
// waiting; some toolkits then stall for half a minute). With --mute it owns the selection but never
// answers a request (an owner that hangs). With --trickle it answers text requests by an
// incremental transfer that never ends: one byte every 200 ms, printing "piece <ms>"
// (CLOCK_MONOTONIC) for each. With
// --reassert N it takes the selection N more times at once after "ready" (a storm of changes by
// one owner), then prints "reasserted". With --grow LIMIT[:STEP[:EVERY_MS]] it answers a text
// request with a plain reply of STEP bytes (default 1 MiB) and then appends STEP bytes to that
// reply every EVERY_MS milliseconds (default 5), and never sooner after an append than that
// append took, until it holds LIMIT bytes; it prints "grown <bytes> <ms>" at the start and after
// each append, and "grew <bytes> <ms>" when it stops: at the limit, or when the requestor deleted
// the reply (it read to the end) or went away. The server copies the whole reply for each append:
// the pauses keep it serving its other clients (a growing reply must not freeze the display).
// With --delay MS it answers each request MS milliseconds after it came (a slow owner: a remote
// display, a busy editor). With --text-as TYPE it answers TEXT with a value of that type
// (COMPOUND_TEXT or STRING, as the X conventions let an owner choose). With --incr-formats it
// answers a text request by an incremental transfer whose pieces change format (8, 16, then 8
// bits), which breaks the protocol.
//   qn_clip_owner --owner SELECTION
// Prints the window that owns the named selection, in hex (0x0 when nobody does), and exits.
//   qn_clip_owner --watch
// Owns nothing: prints "ready", then "change <ms> <owner>" (CLOCK_MONOTONIC milliseconds, the
// new owner's window in hex, 0 when nobody owns it) whenever the CLIPBOARD owner changes, for
// timing measurements and for recording what a clipboard manager does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Offer {
  Atom target;
  std::string bytes;
};

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A requestor may destroy its window before an answer reaches it: that is no reason to stop.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

// Tells the requestor its answer is in `property` (None: refused).
void Notify(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = property;
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

// The type TEXT is answered as (None: TEXT itself).
Atom textAs = None;

void Answer(Display* display, const XSelectionRequestEvent& request, Atom targets,
            const std::vector<Offer>& offers) {
  Atom answer = None;
  const Atom property = request.property != None ? request.property : request.target;
  if (request.target == targets) {
    std::vector<Atom> list{targets};
    for (const Offer& offer : offers) list.push_back(offer.target);
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()),
                    static_cast<int>(list.size()));
    answer = property;
  } else {
    for (const Offer& offer : offers) {
      if (offer.target != request.target) continue;
      const bool text = textAs != None && offer.target == XInternAtom(display, "TEXT", False);
      XChangeProperty(display, request.requestor, property, text ? textAs : offer.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(offer.bytes.data()),
                      static_cast<int>(offer.bytes.size()));
      answer = property;
      break;
    }
  }
  Notify(display, request, answer);
  if (answer != None) {
    char* name = XGetAtomName(display, request.target);
    std::printf("sent %s 0x%lx\n", name ? name : "?", request.requestor);
    std::fflush(stdout);
    if (name) XFree(name);
  }
}

// Written to by the SIGTERM handler of --leave-on-term.
int leavePipe[2] = {-1, -1};

void OnTerm(int) {
  const char byte = 0;
  (void)!write(leavePipe[1], &byte, 1);
}

// Waits for the next event; false once SIGTERM asked to leave.
bool NextEvent(Display* display, XEvent& event) {
  while (leavePipe[0] >= 0 && XPending(display) == 0) {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {leavePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return false;
  }
  XNextEvent(display, &event);
  return true;
}

// An incremental transfer in progress: the requestor's property gets the next piece whenever
// the requestor has deleted the one before.
struct Trickle {
  Window requestor;
  Atom property;
  Atom target;
  // Pieces still to send, in reverse order; none: one byte every 200 ms, forever.
  std::vector<std::string> pieces;
  std::size_t filler = 0;  // bytes still to send in 8 MiB pieces before the pieces above
  // The format of each piece, in the same order (8 where none is given).
  std::vector<int> formats = {};
};

void StartTrickle(Display* display, const XSelectionRequestEvent& request, Atom incr,
                  std::vector<Trickle>& trickles, long size = 1L << 30,
                  std::vector<std::string> pieces = {}, std::size_t filler = 0) {
  const Atom property = request.property != None ? request.property : request.target;
  XSelectInput(display, request.requestor, StructureNotifyMask | PropertyChangeMask);
  XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  Notify(display, request, property);
  trickles.push_back({request.requestor, property, request.target, std::move(pieces), filler});
}

void NextPiece(Display* display, const XPropertyEvent& event, std::vector<Trickle>& trickles) {
  if (event.state != PropertyDelete) return;
  for (Trickle& t : trickles) {
    if (t.requestor != event.window || t.property != event.atom) continue;
    if (t.filler > 0 || !t.pieces.empty()) {
      std::string piece;
      if (t.filler > 0) {
        piece.assign(std::min(t.filler, std::size_t{8} << 20), 'b');
        t.filler -= piece.size();
      } else {
        piece = std::move(t.pieces.back());
        t.pieces.pop_back();
      }
      int format = 8;
      if (t.filler == 0 && !t.formats.empty() && t.formats.size() > t.pieces.size()) {
        format = t.formats[t.pieces.size()];
      }
      XChangeProperty(display, t.requestor, t.property, t.target, format, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(piece.data()),
                      static_cast<int>(piece.size() / static_cast<std::size_t>(format / 8)));
      XFlush(display);
      std::printf("piece %zu\n", piece.size());
      std::fflush(stdout);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XChangeProperty(display, t.requestor, t.property, t.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("x"), 1);
    XFlush(display);
    std::printf("piece %.3f\n", NowMs());
    std::fflush(stdout);
    return;
  }
}

// A plain reply that keeps growing while its requestor reads it.
struct Growth {
  std::size_t limit = 0;
  std::size_t step = std::size_t{1} << 20;
  int everyMs = 5;
};

bool ParseGrowth(const char* text, Growth& growth) {
  char* end = nullptr;
  growth.limit = std::strtoul(text, &end, 10);
  if (*end == ':') growth.step = std::strtoul(end + 1, &end, 10);
  if (*end == ':') growth.everyMs = static_cast<int>(std::strtol(end + 1, &end, 10));
  return *end == '\0' && growth.limit > 0 && growth.step > 0 && growth.everyMs >= 0;
}

void GrowPlainReply(Display* display, const XSelectionRequestEvent& request, const Growth& growth) {
  const Atom property = request.property != None ? request.property : request.target;
  XSelectInput(display, request.requestor, StructureNotifyMask | PropertyChangeMask);
  const std::string slice(growth.step, 'g');
  XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(slice.data()),
                  static_cast<int>(slice.size()));
  std::size_t size = slice.size();
  Notify(display, request, property);
  std::printf("grown %zu %.3f\n", size, NowMs());
  std::fflush(stdout);
  // The server copies the whole reply for each append: the pause after one is at least as long
  // as that took, so that other clients are served in between.
  double pauseMs = growth.everyMs;
  bool gone = false;
  while (!gone && size < growth.limit) {
    // Events first: a requestor that read to the end deleted the reply, one that gave up
    // destroyed its window.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0) poll(&fd, 1, static_cast<int>(pauseMs));
    while (!gone && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      gone = (event.type == DestroyNotify && event.xdestroywindow.window == request.requestor) ||
             (event.type == PropertyNotify && event.xproperty.window == request.requestor &&
              event.xproperty.atom == property && event.xproperty.state == PropertyDelete) ||
             event.type == SelectionClear;
    }
    if (gone) break;
    const double before = NowMs();
    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(slice.data()),
                    static_cast<int>(slice.size()));
    XSync(display, False);
    pauseMs = std::max<double>(growth.everyMs, NowMs() - before);
    size += slice.size();
    std::printf("grown %zu %.3f\n", size, NowMs());
    std::fflush(stdout);
  }
  std::printf("grew %zu %.3f\n", size, NowMs());
  std::fflush(stdout);
}

int Watch(Display* display) {
  int eventBase = 0;
  int errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) return 2;
  XFixesSelectSelectionInput(display, DefaultRootWindow(display),
                             XInternAtom(display, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != eventBase + XFixesSelectionNotify) continue;
    XFixesSelectionNotifyEvent notify;
    std::memcpy(&notify, &event, sizeof notify);
    std::printf("change %.3f 0x%lx\n", NowMs(), notify.owner);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("qn_clip_owner: cannot open the display\n", stderr);
    return 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "--watch") == 0) return Watch(display);
  if (argc == 3 && std::strcmp(argv[1], "--owner") == 0) {
    std::printf("0x%lx\n", XGetSelectionOwner(display, XInternAtom(display, argv[2], False)));
    XCloseDisplay(display);
    return 0;
  }
  bool mute = false;
  bool trickle = false;
  bool leaveOnTerm = false;
  long big = 0;
  long announce = 0;
  long reassert = 0;
  int delayMs = 0;
  bool incrFormats = false;
  Growth growth;
  std::vector<Offer> offers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mute") == 0) {
      mute = true;
      continue;
    }
    if (std::strcmp(argv[i], "--trickle") == 0) {
      trickle = true;
      continue;
    }
    if (std::strcmp(argv[i], "--big") == 0 && i + 1 < argc) {
      big = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    if (std::strcmp(argv[i], "--announce") == 0 && i + 1 < argc) {
      announce = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    if (std::strcmp(argv[i], "--leave-on-term") == 0) {
      leaveOnTerm = true;
      continue;
    }
    if (std::strcmp(argv[i], "--grow") == 0 && i + 1 < argc) {
      if (!ParseGrowth(argv[++i], growth)) {
        std::fprintf(stderr, "qn_clip_owner: bad --grow %s\n", argv[i]);
        return 2;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
      delayMs = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
      continue;
    }
    if (std::strcmp(argv[i], "--text-as") == 0 && i + 1 < argc) {
      textAs = XInternAtom(display, argv[++i], False);
      continue;
    }
    if (std::strcmp(argv[i], "--incr-formats") == 0) {
      incrFormats = true;
      continue;
    }
    if (std::strcmp(argv[i], "--reassert") == 0 && i + 1 < argc) {
      reassert = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    // A target may hold "=" itself (text/plain;charset=utf-8); a path here never does.
    const char* eq = std::strrchr(argv[i], '=');
    if (!eq) {
      std::fprintf(stderr, "qn_clip_owner: bad argument %s\n", argv[i]);
      return 2;
    }
    const std::string name(argv[i], static_cast<std::size_t>(eq - argv[i]));
    offers.push_back({XInternAtom(display, name.c_str(), False), ReadFile(eq + 1)});
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  std::vector<Trickle> trickles;
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) {
    std::fputs("qn_clip_owner: could not take the clipboard\n", stderr);
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  if (leaveOnTerm && pipe(leavePipe) == 0) std::signal(SIGTERM, OnTerm);
  std::puts("ready");
  std::fflush(stdout);
  if (reassert > 0) {
    for (long i = 0; i < reassert; ++i) XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    std::puts("reasserted");
    std::fflush(stdout);
  }
  std::set<Window> requestors;
  bool leaving = false;
  for (;;) {
    XEvent event;
    if (!leaving && !NextEvent(display, event)) {
      // Every request the server sent before it took the selection away arrives before the
      // reply to this round trip.
      XSetSelectionOwner(display, clipboard, None, CurrentTime);
      XSync(display, False);
      leaving = true;
      continue;
    }
    if (leaving) {
      if (XPending(display) == 0) break;
      XNextEvent(display, &event);
    }
    if (event.type == SelectionClear && !leaving) break;
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      // Watched before answering: the requestor keeps its window until the answer arrives.
      if (requestors.insert(request.requestor).second) {
        XSelectInput(display, request.requestor, StructureNotifyMask);
      }
      char* name = XGetAtomName(display, request.target);
      std::printf("request %s\n", name ? name : "?");
      std::fflush(stdout);
      if (name) XFree(name);
      const bool text = request.target != targets;
      if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (text && incrFormats) {
        // In reverse order: 8 bits, 16 bits, 8 bits again, then the empty end.
        StartTrickle(display, request, incr, trickles, 17, {"", "ijklmnopq", "efgh", "abcd"});
        trickles.back().formats = {8, 8, 16, 8};
      } else if (text && big > 0) {
        StartTrickle(display, request, incr, trickles, big, {""}, static_cast<std::size_t>(big));
      } else if (text && announce > 0) {
        std::vector<std::string> pieces{""};
        for (const Offer& offer : offers) {
          if (offer.target == request.target) pieces.push_back(offer.bytes);
        }
        StartTrickle(display, request, incr, trickles, announce, std::move(pieces));
      } else if (text && growth.limit > 0) {
        GrowPlainReply(display, request, growth);
      } else if (trickle && text) {
        StartTrickle(display, request, incr, trickles);
      } else if (!mute) {
        Answer(display, request, targets, offers);
      }
    } else if (event.type == PropertyNotify) {
      NextPiece(display, event.xproperty, trickles);
    } else if (event.type == DestroyNotify && requestors.erase(event.xdestroywindow.window) > 0) {
      std::puts("done");
      std::fflush(stdout);
    }
  }
  XCloseDisplay(display);
  return 0;
}
