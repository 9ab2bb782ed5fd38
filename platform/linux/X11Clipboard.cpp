#include "platform/linux/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/IncomingText.h"
#include "platform/core/runtime/TransportText.h"

namespace platform::linux_services {

namespace {

using Clock = std::chrono::steady_clock;

// Attempts of one Read() when the owner keeps changing under it.
constexpr int kAttempts = 3;

// The targets of one owner whose names are looked up: an owner may list any number.
constexpr std::size_t kMaxTargets = 256;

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

// The client that made `resource`, as the base of its resource IDs: every client numbers its
// resources in the bits of the connection's resource-ID mask, the same mask for all of them.
unsigned long ClientOf(Display* display, unsigned long resource) {
  return resource &
         ~static_cast<unsigned long>(xcb_get_setup(XGetXCBConnection(display))->resource_id_mask);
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

  // After the first five: the text targets asked in turn of an owner that does not list its
  // targets, best first.
  const char* names[] = {"CLIPBOARD",
                         "TARGETS",
                         "INCR",
                         "QUILLNEST_CLIPBOARD",
                         "x-kde-passwordManagerHint",
                         "UTF8_STRING",
                         "text/plain;charset=utf-8",
                         "COMPOUND_TEXT",
                         "TEXT",
                         "STRING"};
  constexpr int kCount = static_cast<int>(std::size(names));
  Atom atoms[kCount];
  XInternAtoms(display, const_cast<char**>(names), kCount, False, atoms);
  clipboard_ = atoms[0];
  targets_ = atoms[1];
  incr_ = atoms[2];
  property_ = atoms[3];
  passwordHint_ = atoms[4];
  compoundText_ = atoms[7];
  for (int i = 5; i < kCount; ++i) {
    const std::optional<TextForm> form = TextFormOf(names[i]);
    forms_[atoms[i]] = form;
    textTargets_.push_back({atoms[i], form->encoding});
  }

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
    // targets, a secret included): start again with the new owner. A transfer whose owner went
    // away in the middle stays cut: nobody took the selection after it.
    if (changes_ != change &&
        !(result.state == ClipboardContents::State::Incomplete && ownerGone_)) {
      continue;
    }
    return result;
  }
  return ClipboardContents::Unreadable();
}

ClipboardContents X11Clipboard::InspectOnce(unsigned long window, bool readText,
                                            std::chrono::milliseconds timeout) {
  // Whether the owner gave nothing in time, or the read was given up.
  auto unanswered = [](Reply reply) {
    return reply == Reply::TimedOut ? ClipboardContents::NoAnswer()
                                    : ClipboardContents::Unreadable();
  };
  std::vector<TextTarget> candidates;
  bool targetsKnown = false;
  X11Property offered;
  switch (const Reply reply = Convert(window, targets_, timeout, offered)) {
    case Reply::TimedOut:
    case Reply::GivenUp:
    case Reply::TooLarge:
    case Reply::Broken:
      return unanswered(reply);
    case Reply::OwnerGone:
      return ClipboardContents::NoText();
    case Reply::Refused:
      // An owner that does not list its targets is asked for each text target in turn.
      candidates = textTargets_;
      break;
    case Reply::Data: {
      targetsKnown = true;
      if (Contains(offered.items, passwordHint_)) {
        X11Property hint;
        switch (const Reply hintReply = Convert(window, passwordHint_, timeout, hint)) {
          case Reply::TimedOut:
          case Reply::GivenUp:
          case Reply::TooLarge:
          case Reply::Refused:
          case Reply::Broken:
            // Whether the entry is secret cannot be told: its text is not read.
            return unanswered(hintReply);
          case Reply::OwnerGone:
            return ClipboardContents::NoText();
          case Reply::Data:
            if (UpToNul(hint.bytes) == kSecretMark) return ClipboardContents::NoText();
            break;
        }
      }
      candidates = OfferedTextTargets(offered.items);
      break;
    }
  }
  if (candidates.empty()) return ClipboardContents::NoText();
  if (!readText && targetsKnown) return ClipboardContents::Text({});

  for (const TextTarget& candidate : candidates) {
    X11Property answer;
    // The owner's choice keeps its NUL bytes until the type of its answer tells the encoding.
    const bool keepNul =
        candidate.encoding == TransportEncoding::OwnersChoice || !EndsAtNulByte(candidate.encoding);
    IncomingText text(keepNul ? IncomingText::Nul::Kept : IncomingText::Nul::EndsText);
    switch (const Reply reply = Convert(window, candidate.target, timeout, answer, &text)) {
      case Reply::TimedOut:
      case Reply::GivenUp:
        return unanswered(reply);
      case Reply::TooLarge:
        return ClipboardContents::TooLarge(tooLargeBytes_);
      case Reply::Broken:
        return ClipboardContents::Incomplete();
      case Reply::OwnerGone:
        return ClipboardContents::NoText();
      case Reply::Refused:
        break;
      case Reply::Data:
        if (answer.format == 8) {
          ClipboardContents contents = Decode(candidate.encoding, answer.type, text.Take());
          if (targetsKnown) contents.types = AtomNames(connection_.Display(), offered.items);
          return contents;
        }
        break;
    }
  }
  return ClipboardContents::NoText();
}

std::vector<X11Clipboard::TextTarget> X11Clipboard::OfferedTextTargets(
    const std::vector<unsigned long>& offered) {
  std::vector<unsigned long> unknown;
  for (std::size_t i = 0; i < offered.size() && i < kMaxTargets; ++i) {
    if (offered[i] != None && forms_.count(offered[i]) == 0 && !Contains(unknown, offered[i])) {
      unknown.push_back(offered[i]);
    }
  }
  if (!unknown.empty()) {
    // One round trip for all; an atom that does not exist (a hostile owner's) gets no name.
    std::vector<char*> names(unknown.size(), nullptr);
    XGetAtomNames(connection_.Display(), reinterpret_cast<Atom*>(unknown.data()),
                  static_cast<int>(unknown.size()), names.data());
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      forms_[unknown[i]] = names[i] ? TextFormOf(names[i]) : std::nullopt;
      if (names[i]) XFree(names[i]);
    }
  }
  std::vector<std::pair<int, TextTarget>> ranked;
  for (std::size_t i = 0; i < offered.size() && i < kMaxTargets; ++i) {
    const auto form = forms_.find(offered[i]);
    if (form == forms_.end() || !form->second) continue;
    const bool listed = std::any_of(ranked.begin(), ranked.end(), [&](const auto& entry) {
      return entry.second.target == offered[i];
    });
    if (!listed) ranked.push_back({form->second->rank, {offered[i], form->second->encoding}});
  }
  // Forms of equal rank in the owner's order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TextTarget> targets;
  targets.reserve(ranked.size());
  for (const auto& entry : ranked) targets.push_back(entry.second);
  return targets;
}

ClipboardContents X11Clipboard::Decode(TransportEncoding encoding, unsigned long type,
                                       std::string bytes) {
  if (encoding == TransportEncoding::OwnersChoice) {
    // The type of the answer names its encoding (COMPOUND_TEXT or STRING, mostly); an answer
    // that names none is taken in the system's, as the owner's own bytes.
    const auto form = forms_.find(type);
    encoding = type == compoundText_ ? TransportEncoding::CompoundText
               : form != forms_.end() && form->second &&
                       form->second->encoding != TransportEncoding::OwnersChoice
                   ? form->second->encoding
                   : TransportEncoding::Utf8;
    if (EndsAtNulByte(encoding)) bytes = UpToNul(std::move(bytes));
  }
  if (encoding == TransportEncoding::CompoundText) {
    std::optional<std::string> decoded = DecodeCompoundText(bytes);
    if (!decoded) return ClipboardContents::Incomplete();
    bytes = std::move(*decoded);
  }
  std::size_t size = 0;
  std::optional<std::string> text =
      TransportToUtf8(std::move(bytes), encoding, maxTransferBytes, size);
  if (!text) return ClipboardContents::TooLarge(size);
  return ClipboardContents::Text(std::move(*text));
}

std::optional<std::string> X11Clipboard::DecodeCompoundText(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  // The library's converters, which know the character sets of ISO 2022 compound text, work
  // in any locale (the C one included).
  XTextProperty property{};
  property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  property.encoding = compoundText_;
  property.format = 8;
  property.nitems = bytes.size();
  char** list = nullptr;
  int count = 0;
  // A positive result counts characters without a Unicode form, which come as the library's
  // default text; a negative one means no conversion at all.
  if (Xutf8TextPropertyToTextList(connection_.Display(), &property, &list, &count) < 0 ||
      list == nullptr) {
    return std::nullopt;
  }
  std::string text;
  for (int i = 0; i < count; ++i) text += list[i];
  XFreeStringList(list);
  return text;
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
  auto stopped = [&] { return bounds.OutOfTime() ? Reply::TimedOut : Reply::GivenUp; };
  auto waited = [](Wait wait) {
    switch (wait) {
      case Wait::GivenUp:
        return Reply::GivenUp;
      case Wait::OwnerGone:
        return Reply::OwnerGone;
      default:
        return Reply::TimedOut;
    }
  };

  XConvertSelection(display, clipboard_, target, property_, window, CurrentTime);
  XEvent event;
  auto isAnswer = [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window &&
           e.xselection.selection == clipboard_;
  };
  if (const Wait wait = WaitFor(isAnswer, timeout, event); wait != Wait::Found) {
    return waited(wait);
  }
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
      return stopped();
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
    if (const Wait wait = WaitFor(isNewPiece, left, event); wait != Wait::Found) {
      // Pieces came from the owner that went away: the text is cut.
      return wait == Wait::OwnerGone ? Reply::Broken : waited(wait);
    }
    std::optional<X11Property> read = connection_.GetProperty(
        window, property, true, text, {maxTransferBytes - received, carryOn});
    // Our own window's property vanished or changed while it was read: the transfer is broken.
    if (!read) return Reply::Broken;
    X11Property& piece = *read;
    if (piece.type == None) continue;  // already gone: not a piece
    if (piece.end == X11Property::End::TooLarge) return tooLarge(received + piece.valueBytes);
    if (piece.end == X11Property::End::Stopped) return stopped();
    if (piece.length == 0) break;
    // Every piece of one text has the type and format of the first: a transfer that changes
    // them midway would join unrelated bytes.
    if (result.format != 0 && (piece.type != result.type || piece.format != result.format)) {
      return Reply::Broken;
    }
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

X11Clipboard::Wait X11Clipboard::WaitFor(const std::function<bool(const XEvent&)>& wanted,
                                         std::chrono::milliseconds timeout, XEvent& found) {
  Display* display = connection_.Display();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &found);
      if (TakeOwnerChange(found)) {
        // The owner asked is gone (its client closed, its window destroyed): no answer comes.
        if (ownerGone_) return Wait::OwnerGone;
      } else if (wanted(found)) {
        return Wait::Found;
      }
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Wait::TimedOut;
    if (waitReadable) {
      if (!waitReadable(connection_.Fd(), std::chrono::ceil<std::chrono::milliseconds>(left))) {
        return Wait::GivenUp;
      }
      continue;
    }
    pollfd fd{connection_.Fd(), POLLIN, 0};
    if (poll(&fd, 1, PollMilliseconds(left)) < 0 && errno != EINTR) return Wait::GivenUp;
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
  ownerGone_ = !newOwner;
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
