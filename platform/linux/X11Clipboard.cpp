#include "platform/linux/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/IncomingText.h"

namespace platform::linux_services {

namespace {

using Clock = std::chrono::steady_clock;

// Attempts of one Read() when the owner keeps changing under it.
constexpr int kAttempts = 3;

// What the owner sends as the content of x-kde-passwordManagerHint for an entry that must not be
// read.
constexpr std::string_view kSecretMark = "secret";

// The window that receives one read's answers. A fresh window per read means that a late answer
// to an earlier, timed-out request can never be taken for the answer to this one.
class RequestorWindow {
 public:
  explicit RequestorWindow(Display* display) : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly,
                            nullptr, CWEventMask, &attributes);
  }
  ~RequestorWindow() {
    XDestroyWindow(display_, window_);
    XFlush(display_);
  }
  RequestorWindow(const RequestorWindow&) = delete;
  RequestorWindow& operator=(const RequestorWindow&) = delete;

  Window Id() const { return window_; }

 private:
  Display* display_;
  Window window_;
};

std::string UpToNul(std::string bytes) {
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  return bytes;
}

bool Contains(const std::vector<unsigned long>& atoms, Atom atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

int PollMilliseconds(Clock::duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

// The names of `atoms`, in their order; empty when the server cannot tell them.
std::vector<std::string> AtomNames(Display* display, std::vector<unsigned long> atoms) {
  std::vector<char*> names(atoms.size(), nullptr);
  std::vector<std::string> result;
  if (atoms.empty() ||
      !XGetAtomNames(display, atoms.data(), static_cast<int>(atoms.size()), names.data())) {
    return result;
  }
  for (char* name : names) {
    result.emplace_back(name ? name : "");
    if (name) XFree(name);
  }
  return result;
}

// The client that made `resource`, as the base of its resource IDs. Xlib keeps the connection's
// resource-ID mask (the bits a client numbers its resources with, the same for every client) in
// this field.
unsigned long ClientOf(Display* display, unsigned long resource) {
  return resource & ~reinterpret_cast<_XPrivDisplay>(display)->private4;
}

// The client that runs the window manager, as the base of its resource IDs (0: none). A
// compositor that runs Xwayland is that client, and so is the window that owns the selection for
// its Wayland programs.
unsigned long WindowManagerClient(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long window = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    // Xlib hands 32-bit items over as longs.
    std::memcpy(&window, data, sizeof window);
  }
  if (data) XFree(data);
  return window == 0 ? 0 : ClientOf(display, window);
}

}  // namespace

X11Clipboard::X11Clipboard(const std::string& displayName) : connection_(displayName) {
  Display* display = connection_.Display();
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XFixesQueryExtension(display, &fixesEventBase_, &errorBase) ||
      !XFixesQueryVersion(display, &major, &minor)) {
    throw Exception("the X server has no XFixes extension");
  }

  const char* names[] = {"CLIPBOARD",
                         "TARGETS",
                         "INCR",
                         "QUILLNEST_CLIPBOARD",
                         "x-kde-passwordManagerHint",
                         "UTF8_STRING",
                         "text/plain;charset=utf-8",
                         "STRING",
                         "TEXT"};
  constexpr int kCount = static_cast<int>(std::size(names));
  Atom atoms[kCount];
  XInternAtoms(display, const_cast<char**>(names), kCount, False, atoms);
  clipboard_ = atoms[0];
  targets_ = atoms[1];
  incr_ = atoms[2];
  property_ = atoms[3];
  passwordHint_ = atoms[4];
  textTargets_.assign(atoms + 5, atoms + kCount);

  XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard_,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  windowManagerClient_ = WindowManagerClient(display);
  // Every change after the constructor returns is reported.
  XSync(display, False);
}

void X11Clipboard::ProcessPendingEvents() {
  Display* display = connection_.Display();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    TakeOwnerChange(event);
  }
  if (announced_ == changes_) return;
  announced_ = changes_;
  if (onChange) onChange();
}

bool X11Clipboard::HasPendingEvents() const {
  return announced_ != changes_ || XEventsQueued(connection_.Display(), QueuedAlready) > 0;
}

ClipboardContents X11Clipboard::Read(std::chrono::milliseconds timeout) {
  return Inspect(true, timeout);
}

bool X11Clipboard::HasText(std::chrono::milliseconds timeout) {
  return Inspect(false, timeout).OffersText();
}

ClipboardContents X11Clipboard::Inspect(bool readText, std::chrono::milliseconds timeout) {
  Display* display = connection_.Display();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The reply follows every event sent before it; taking those first leaves only the
    // changes that happen during this attempt.
    Window owner = XGetSelectionOwner(display, clipboard_);
    TakeQueuedEvents();
    const unsigned long change = changes_;
    ClipboardContents result = ClipboardContents::NoText();
    if (owner != None) {
      RequestorWindow requestor(display);
      result = InspectOnce(requestor.Id(), readText, timeout);
    }
    // A new owner may have answered some of the requests (the text after another owner's
    // targets, a secret included): start again with the new owner.
    if (changes_ != change) continue;
    return result;
  }
  return ClipboardContents::Unreadable();
}

ClipboardContents X11Clipboard::InspectOnce(unsigned long window, bool readText,
                                            std::chrono::milliseconds timeout) {
  std::vector<unsigned long> candidates;
  bool targetsKnown = false;
  X11Property offered;
  switch (Convert(window, targets_, timeout, offered)) {
    case Reply::TimedOut:
    case Reply::TooLarge:
      return ClipboardContents::Unreadable();
    case Reply::Refused:
      // An owner that does not list its targets is asked for each text target in turn.
      candidates = textTargets_;
      break;
    case Reply::Data: {
      targetsKnown = true;
      if (Contains(offered.items, passwordHint_)) {
        X11Property hint;
        switch (Convert(window, passwordHint_, timeout, hint)) {
          case Reply::TimedOut:
          case Reply::TooLarge:
          case Reply::Refused:
            // Whether the entry is secret cannot be told: its text is not read.
            return ClipboardContents::Unreadable();
          case Reply::Data:
            if (UpToNul(hint.bytes) == kSecretMark) return ClipboardContents::NoText();
            break;
        }
      }
      for (unsigned long target : textTargets_) {
        if (Contains(offered.items, target)) candidates.push_back(target);
      }
      break;
    }
  }
  if (candidates.empty()) return ClipboardContents::NoText();
  if (!readText && targetsKnown) return ClipboardContents::Text({});

  for (unsigned long target : candidates) {
    X11Property answer;
    IncomingText text;
    switch (Convert(window, target, timeout, answer, &text)) {
      case Reply::TimedOut:
        return ClipboardContents::Unreadable();
      case Reply::TooLarge:
        return ClipboardContents::TooLarge(tooLargeBytes_);
      case Reply::Refused:
        break;
      case Reply::Data:
        if (answer.format == 8) {
          ClipboardContents contents = ClipboardContents::Text(text.Take());
          if (targetsKnown) contents.types = AtomNames(connection_.Display(), offered.items);
          return contents;
        }
        break;
    }
  }
  return ClipboardContents::NoText();
}

X11Clipboard::Reply X11Clipboard::Convert(unsigned long window, unsigned long target,
                                          std::chrono::milliseconds timeout, X11Property& result,
                                          IncomingText* text) {
  Display* display = connection_.Display();
  // The transfer as a whole, plain or incremental, is bounded in time and size: an owner that
  // keeps sending, or keeps growing its answer, must not hold the caller forever or fill the
  // memory.
  TransferBounds bounds(timeout, waitReadable, liveInterval);
  auto carryOn = [&] { return bounds.CarryOn(connection_.Fd()); };
  // Past the size cap the text is not read further; the size seen is kept for the caller.
  auto tooLarge = [&](std::size_t bytes) {
    tooLargeBytes_ = bytes;
    return Reply::TooLarge;
  };

  XConvertSelection(display, clipboard_, target, property_, window, CurrentTime);
  XEvent event;
  auto isAnswer = [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window &&
           e.xselection.selection == clipboard_;
  };
  if (!WaitFor(isAnswer, timeout, event)) return Reply::TimedOut;
  const Atom property = event.xselection.property;
  std::optional<X11Property> answer;
  if (property == None ||
      !(answer =
            connection_.GetProperty(window, property, true, text, {maxTransferBytes, carryOn})) ||
      answer->type == None) {
    return Reply::Refused;
  }
  switch (answer->end) {
    case X11Property::End::Whole:
      break;
    case X11Property::End::TooLarge:
      return tooLarge(answer->valueBytes);
    case X11Property::End::Stopped:
      return Reply::TimedOut;
  }
  result = std::move(*answer);
  if (result.type != incr_) return Reply::Data;

  // Incremental transfer: reading (and so deleting) the INCR property asked for the first piece;
  // each piece read asks for the next one, and an empty piece ends the transfer. The INCR value
  // is the owner's estimate of the size (a lower bound, and only a hint: room for it is made
  // where the memory allows). Owners that give none (xclip) get room for the most a transfer may
  // bring, as address space only.
  if (text != nullptr) {
    if (result.items.size() == 1 && result.items[0] > 0 && result.items[0] <= maxTransferBytes) {
      text->Expect(static_cast<std::size_t>(result.items[0]));
    } else {
      text->ExpectAtMost(maxTransferBytes);
    }
  }
  result = X11Property{};
  std::size_t received = 0;
  auto isNewPiece = [&](const XEvent& e) {
    return e.type == PropertyNotify && e.xproperty.window == window &&
           e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
  };
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(bounds.NextWait());
    if (left <= std::chrono::milliseconds::zero()) return Reply::TimedOut;
    if (!WaitFor(isNewPiece, left, event)) return Reply::TimedOut;
    std::optional<X11Property> read = connection_.GetProperty(
        window, property, true, text, {maxTransferBytes - received, carryOn});
    if (!read) return Reply::Refused;
    X11Property& piece = *read;
    if (piece.type == None) continue;  // already gone: not a piece
    if (piece.end == X11Property::End::TooLarge) return tooLarge(received + piece.valueBytes);
    if (piece.end == X11Property::End::Stopped) return Reply::TimedOut;
    if (piece.length == 0) break;
    result.type = piece.type;
    result.format = piece.format;
    result.bytes += piece.bytes;
    result.items.insert(result.items.end(), piece.items.begin(), piece.items.end());
    // Xlib hands 32-bit items over as longs.
    received += piece.length * (piece.format == 32 ? sizeof(unsigned long)
                                                   : static_cast<std::size_t>(piece.format / 8));
    if (received > maxTransferBytes) return tooLarge(received);
  }
  if (result.format == 0) result.format = 8;  // nothing was sent: an empty text
  return Reply::Data;
}

bool X11Clipboard::WaitFor(const std::function<bool(const XEvent&)>& wanted,
                           std::chrono::milliseconds timeout, XEvent& found) {
  Display* display = connection_.Display();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &found);
      if (!TakeOwnerChange(found) && wanted(found)) return true;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    if (waitReadable) {
      if (!waitReadable(connection_.Fd(), std::chrono::ceil<std::chrono::milliseconds>(left))) {
        return false;
      }
      continue;
    }
    pollfd fd{connection_.Fd(), POLLIN, 0};
    if (poll(&fd, 1, PollMilliseconds(left)) < 0 && errno != EINTR) return false;
  }
}

bool X11Clipboard::TakeOwnerChange(const XEvent& event) {
  if (event.type != fixesEventBase_ + XFixesSelectionNotify) return false;
  XFixesSelectionNotifyEvent notify;
  std::memcpy(&notify, &event, sizeof notify);
  if (notify.selection != clipboard_) return false;
  // After a destroyed window or a closed client nobody owns the selection.
  const bool newOwner = notify.subtype == XFixesSetSelectionOwnerNotify;
  ++changes_;
  const Window owner = newOwner ? notify.owner : 0;
  const bool bridge = owner != 0 && windowManagerClient_ != 0 &&
                      ClientOf(connection_.Display(), owner) == windowManagerClient_;
  if (onOwnerChange) onOwnerChange(owner, notify.timestamp, bridge);
  return true;
}

void X11Clipboard::TakeQueuedEvents() {
  Display* display = connection_.Display();
  while (XEventsQueued(display, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    TakeOwnerChange(event);
  }
}

}  // namespace platform::linux_services
