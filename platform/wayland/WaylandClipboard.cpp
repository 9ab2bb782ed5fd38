#include "platform/wayland/WaylandClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "ext-data-control-v1-client-protocol.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/IncomingText.h"
#include "platform/core/runtime/TransportText.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// Attempts of one Read() when the selection keeps changing under it.
constexpr int kAttempts = 3;

// The type whose content marks an entry that must not be read, and that content.
constexpr const char* kSecretHintType = "x-kde-passwordManagerHint";
constexpr std::string_view kSecretMark = "secret";
// The type KDE's klipper offers with a text it puts back for an empty clipboard.
constexpr std::string_view kRestoredMark = "application/x-kde-onlyReplaceEmpty";
// The hint is a word: an owner sending more is not sending a mark.
constexpr std::size_t kMaxHintBytes = 4096;

// A text longer than this is gathered in room made for the largest one.
constexpr std::size_t kLargeText = std::size_t{1} << 20;

// How long a read whose offer was withdrawn while its owner answered waits for that owner's next
// offer: a program copying again may clear the selection and set its new offer a few
// milliseconds later, in a batch of its own (4 ms measured). Without one, the owner went away.
constexpr std::chrono::milliseconds kReplacementWait{100};

// Both clipboard-control protocols have the same messages in the same order; only the interface
// names differ. One listener layout and one set of opcodes serve both.
struct DeviceListener {
  void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*finished)(void* data, wl_proxy* device);
  void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct OfferListener {
  void (*offer)(void* data, wl_proxy* offer, const char* type);
};
static_assert(sizeof(DeviceListener) == sizeof(ext_data_control_device_v1_listener));
static_assert(sizeof(DeviceListener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(OfferListener) == sizeof(ext_data_control_offer_v1_listener));
static_assert(sizeof(OfferListener) == sizeof(zwlr_data_control_offer_v1_listener));

constexpr std::uint32_t kGetDataDevice = EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE;
constexpr std::uint32_t kManagerDestroy = EXT_DATA_CONTROL_MANAGER_V1_DESTROY;
constexpr std::uint32_t kDeviceDestroy = EXT_DATA_CONTROL_DEVICE_V1_DESTROY;
constexpr std::uint32_t kOfferReceive = EXT_DATA_CONTROL_OFFER_V1_RECEIVE;
constexpr std::uint32_t kOfferDestroy = EXT_DATA_CONTROL_OFFER_V1_DESTROY;
static_assert(kGetDataDevice == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(kManagerDestroy == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(kDeviceDestroy == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(kOfferReceive == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(kOfferDestroy == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

struct Protocol {
  const wl_interface* manager;
  const wl_interface* device;
};
// In order of preference: the staged protocol replaces the wlroots one where both are offered.
const Protocol kProtocols[] = {
    {&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface},
    {&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface},
};

int PollMilliseconds(Clock::duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

struct WaylandClipboard::State {
  struct Global {
    std::uint32_t name;
    std::string interface;
    std::uint32_t version;
  };

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* device = nullptr;
  std::vector<Global> globals;
  // The offers announced so far and their types; the selection is one of them (or none).
  std::map<wl_proxy*, std::vector<std::string>> offers;
  wl_proxy* selection = nullptr;
  unsigned long pendingChanges = 0;
  unsigned long generation = 0;
  bool finished = false;
  // Owners as far as the protocol shows them: it names no client, so each offer is an owner of
  // its own, except one that replaces the selection after it was cleared, in the same batch of
  // events or offering exactly the types of the offer cleared: a program copying again by
  // clearing, then setting (foot and GTK 3 in one batch, LibreOffice a few milliseconds later in
  // a batch of its own). A manager answering the clear comes in a later batch with types of its
  // own (KDE's klipper marks what it puts back as such).
  std::function<void(std::uint64_t owner, std::uint32_t time, bool restored)>* onOwnerChange =
      nullptr;
  const WaitReadable* waitReadable = nullptr;
  const std::chrono::milliseconds* liveInterval = nullptr;
  std::uint64_t owner = 0;
  std::uint64_t nextOwner = 0;
  std::uint64_t batch = 0;                // reads of events so far
  bool cleared = false;                   // the selection was cleared and no offer came since
  std::uint64_t clearedBatch = 0;         // the batch of that clear
  std::uint64_t clearedOwner = 0;         // the owner of the selection that was cleared
  std::vector<std::string> clearedTypes;  // and the types it offered
  // While set, owner changes are kept and told by the next ProcessPendingEvents(): they came
  // after the answer a read has whole, and must not be taken for what that read answers.
  bool holdOwnerChanges = false;
  struct OwnerChange {
    std::uint64_t owner;
    std::uint32_t time;
    bool restored;
  };
  std::vector<OwnerChange> heldOwnerChanges;

  ~State() {
    for (auto& entry : offers) DestroyOffer(entry.first);
    if (device) wl_proxy_marshal_flags(device, kDeviceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (manager) {
      wl_proxy_marshal_flags(manager, kManagerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    }
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }

  static void DestroyOffer(wl_proxy* offer) {
    wl_proxy_marshal_flags(offer, kOfferDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  }

  void Forget(wl_proxy* offer) {
    if (offer == nullptr || offer == selection) return;
    if (offers.erase(offer) > 0) DestroyOffer(offer);
  }

  // --- listeners ---
  static void OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    static_cast<State*>(data)->globals.push_back({name, interface, version});
  }
  static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

  static void OnOfferType(void* data, wl_proxy* offer, const char* type) {
    auto& offers = static_cast<State*>(data)->offers;
    auto it = offers.find(offer);
    if (it != offers.end()) it->second.emplace_back(type);
  }
  static constexpr OfferListener kOfferListener = {OnOfferType};

  static void OnDataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    auto* state = static_cast<State*>(data);
    state->offers.try_emplace(offer);
    wl_proxy_add_listener(
        offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&kOfferListener)),
        state);
  }
  static void OnSelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* state = static_cast<State*>(data);
    wl_proxy* previous = state->selection;
    if (offer == nullptr) {
      auto gone = state->offers.find(previous);
      state->clearedTypes =
          gone == state->offers.end() ? std::vector<std::string>{} : std::move(gone->second);
    }
    state->selection = offer;
    state->Forget(previous);
    ++state->pendingChanges;
    ++state->generation;
    state->TakeOwner(offer);
  }

  void TakeOwner(wl_proxy* offer) {
    static const std::vector<std::string> kNone;
    const auto it = offers.find(offer);
    const std::vector<std::string>& types = it == offers.end() ? kNone : it->second;
    if (offer == nullptr) {
      cleared = true;
      clearedBatch = batch;
      clearedOwner = owner;
      owner = 0;
    } else if (cleared && clearedOwner != 0 && (clearedBatch == batch || types == clearedTypes)) {
      owner = clearedOwner;
      cleared = false;
    } else {
      owner = ++nextOwner;
      cleared = false;
    }
    const bool restored = std::find(types.begin(), types.end(), kRestoredMark) != types.end();
    const OwnerChange change{owner, NowMilliseconds(), restored};
    if (holdOwnerChanges) {
      heldOwnerChanges.push_back(change);
      return;
    }
    TellHeldOwnerChanges();
    Tell(change);
  }

  void Tell(const OwnerChange& change) const {
    if (onOwnerChange && *onOwnerChange) {
      (*onOwnerChange)(change.owner, change.time, change.restored);
    }
  }

  void TellHeldOwnerChanges() {
    for (const OwnerChange& change : std::exchange(heldOwnerChanges, {})) Tell(change);
  }

  static std::uint32_t NowMilliseconds() {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(since.count());
  }
  static void OnFinished(void* data, wl_proxy* device) {
    auto* state = static_cast<State*>(data);
    wl_proxy_marshal_flags(device, kDeviceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    state->device = nullptr;
    state->finished = true;
  }
  static void OnPrimarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    // The primary selection never counts.
    static_cast<State*>(data)->Forget(offer);
  }
  static constexpr DeviceListener kDeviceListener = {OnDataOffer, OnSelection, OnFinished,
                                                     OnPrimarySelection};

  // --- the connection ---

  // Sends what is queued, waiting until `deadline` while the socket is full.
  bool Flush(Clock::time_point deadline) {
    while (wl_display_flush(display) < 0) {
      if (errno != EAGAIN) return false;
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      pollfd fd{wl_display_get_fd(display), POLLOUT, 0};
      if (poll(&fd, 1, PollMilliseconds(left)) < 0 && errno != EINTR) return false;
    }
    return true;
  }

  // Waits until `fd` is readable or `deadline` has passed, through the caller's wait when it has
  // one. False when that gave the read up, or the wait failed.
  bool WaitFor(int fd, Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (waitReadable && *waitReadable) {
      return left <= Clock::duration::zero() ||
             (*waitReadable)(fd, std::chrono::ceil<std::chrono::milliseconds>(left));
    }
    pollfd readable{fd, POLLIN, 0};
    return poll(&readable, 1, PollMilliseconds(left)) >= 0 || errno == EINTR;
  }

  static bool Readable(int fd) {
    pollfd readable{fd, POLLIN, 0};
    return poll(&readable, 1, 0) > 0;
  }

  // Reads and handles the events that arrive until `deadline` (none: only those already here).
  // False when the connection failed, or the caller's wait gave the read up.
  bool Pump(Clock::time_point deadline) {
    if (deadline > Clock::now()) {
      // Events already read are handled first: they may be what the caller waits for.
      const int handled = wl_display_dispatch_pending(display);
      if (handled != 0) return handled > 0;
      if (!Flush(deadline) && errno != EAGAIN) return false;
      if (!WaitFor(wl_display_get_fd(display), deadline)) return false;
      deadline = Clock::now();
    }
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
    }
    if (!Flush(deadline)) {
      const bool full = errno == EAGAIN;
      wl_display_cancel_read(display);
      return full;  // the rest goes out with the next pass
    }
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&fd, 1, PollMilliseconds(deadline - Clock::now()));
    if (ready > 0) {
      if (wl_display_read_events(display) < 0) return false;
      ++batch;
    } else {
      wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
  }

  // A round trip bounded by `timeout`: every event the compositor sent before it has been
  // handled. False when the compositor did not answer in time or the connection failed.
  bool Sync(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    bool done = false;
    static constexpr wl_callback_listener kDone = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kDone, &done);
    while (!done && Pump(deadline) && (done || Clock::now() < deadline)) {
    }
    wl_callback_destroy(callback);
    return done;
  }

  // Whether the selection, empty or not, holds an offer within `wait`.
  bool AnotherOfferComes(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (selection == nullptr && Clock::now() < deadline && Pump(deadline)) {
    }
    return selection != nullptr;
  }

  // TimedOut: the owner sent nothing for the timeout, or not all in the time of a transfer;
  // GivenUp: the caller's wait gave the read up; Failed: a pipe of ours failed.
  enum class Transfer { Done, TimedOut, GivenUp, TooLarge, Failed };

  // The offer's content in `type`, read until the owner closes its end, gathered as the X11
  // reader gathers an incremental transfer; `received` counts every byte the owner sent.
  Transfer Receive(wl_proxy* offer, const std::string& type, std::chrono::milliseconds timeout,
                   std::size_t maxBytes, IncomingText& text, std::size_t& received) {
    received = 0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Transfer::Failed;
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    // Fewer wake-ups for a large text; the default size serves as well.
    fcntl(readEnd.Get(), F_SETPIPE_SZ, 1 << 20);
    wl_proxy_marshal_flags(offer, kOfferReceive, nullptr, wl_proxy_get_version(offer), 0,
                           type.c_str(), writeEnd.Get());
    // The request holds its own copy of the descriptor: only the owner's end stays open, so the
    // end of its writing is seen.
    writeEnd.Reset();
    if (!Flush(Clock::now() + timeout)) return Transfer::Failed;
    static const WaitReadable kNoWait;
    TransferBounds bounds(timeout, waitReadable ? *waitReadable : kNoWait,
                          liveInterval ? *liveInterval : std::chrono::milliseconds::zero());
    auto stopped = [&] { return bounds.OutOfTime() ? Transfer::TimedOut : Transfer::GivenUp; };
    bool large = false;
    char chunk[65536];
    for (;;) {
      // The caller's loop runs between pieces too, when they come without a wait.
      if (!bounds.CarryOn(readEnd.Get())) return stopped();
      if (!Readable(readEnd.Get())) {
        const auto left = bounds.NextWait();
        if (left <= Clock::duration::zero()) return Transfer::TimedOut;
        const auto waitEnd = Clock::now() + left;
        if (!WaitFor(readEnd.Get(), waitEnd)) return Transfer::GivenUp;
        if (!Readable(readEnd.Get())) {
          if (Clock::now() >= waitEnd) return Transfer::TimedOut;
          continue;  // woken early (a signal)
        }
      }
      const ssize_t n = read(readEnd.Get(), chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return Transfer::Failed;
      if (n == 0) return Transfer::Done;
      received += static_cast<std::size_t>(n);
      if (received > maxBytes) return Transfer::TooLarge;
      if (!large && received > kLargeText) {
        // The owner announces no size: room for the most a transfer may bring, as address space
        // only, so that a large text never moves while it grows.
        large = true;
        text.ExpectAtMost(maxBytes - text.Size());
      }
      text.Append({chunk, static_cast<std::size_t>(n)});
    }
  }
};

namespace {

struct TextType {
  std::string type;
  TransportEncoding encoding;
};

// The best text type an offer has: the forms that carry every character first, those of equal
// rank in the owner's order. Compound text is left out: only the X library decodes it, given an
// X display.
std::optional<TextType> BestTextType(const std::vector<std::string>& offered) {
  std::optional<TextType> best;
  int bestRank = 0;
  for (const std::string& type : offered) {
    const std::optional<TextForm> form = TextFormOf(type);
    if (!form || form->encoding == TransportEncoding::CompoundText) continue;
    if (!best || form->rank < bestRank) {
      best = TextType{type, form->encoding};
      bestRank = form->rank;
    }
  }
  return best;
}

}  // namespace

WaylandClipboard::WaylandClipboard(const std::string& displayName)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
  if (s.display == nullptr) {
    throw Exception("cannot connect to the Wayland display \"" +
                    (displayName.empty() ? std::string("$WAYLAND_DISPLAY") : displayName) + "\"");
  }
  constexpr std::chrono::milliseconds kSetupTimeout{5000};
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &State::kRegistryListener, &s);
  if (!s.Sync(kSetupTimeout)) throw Exception("the Wayland compositor does not answer");

  const State::Global* seat = nullptr;
  const State::Global* manager = nullptr;
  const Protocol* protocol = nullptr;
  for (const Protocol& candidate : kProtocols) {
    for (const State::Global& global : s.globals) {
      if (!manager && global.interface == candidate.manager->name) {
        manager = &global;
        protocol = &candidate;
      }
    }
  }
  for (const State::Global& global : s.globals) {
    if (!seat && global.interface == wl_seat_interface.name) seat = &global;
  }
  if (!manager) throw Exception("the Wayland compositor offers no clipboard-control protocol");
  if (!seat) throw Exception("the Wayland compositor offers no seat");

  // Version 1 of either protocol: no primary-selection events at all.
  s.seat = static_cast<wl_seat*>(wl_registry_bind(s.registry, seat->name, &wl_seat_interface, 1));
  s.manager =
      static_cast<wl_proxy*>(wl_registry_bind(s.registry, manager->name, protocol->manager, 1));
  s.device =
      wl_proxy_marshal_flags(s.manager, kGetDataDevice, protocol->device, 1, 0, nullptr, s.seat);
  wl_proxy_add_listener(
      s.device,
      reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&State::kDeviceListener)), &s);
  // The selection at the start is where changes are counted from, not a change.
  if (!s.Sync(kSetupTimeout)) throw Exception("the Wayland compositor does not answer");
  s.pendingChanges = 0;
  s.onOwnerChange = &onOwnerChange;
  s.waitReadable = &waitReadable;
  s.liveInterval = &liveInterval;
}

WaylandClipboard::~WaylandClipboard() = default;

bool WaylandClipboard::Available(const std::string& displayName) {
  try {
    WaylandClipboard probe(displayName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int WaylandClipboard::ConnectionFd() const {
  return wl_display_get_fd(state_->display);
}

void WaylandClipboard::ProcessPendingEvents() {
  State& s = *state_;
  s.TellHeldOwnerChanges();
  for (;;) {
    if (s.pendingChanges > 0) {
      s.pendingChanges = 0;
      if (onChange) onChange();
      continue;
    }
    if (!s.Pump(Clock::now()) || wl_display_get_error(s.display) != 0) {
      throw Exception("the connection to the Wayland compositor was lost");
    }
    if (s.pendingChanges == 0) break;
  }
  if (s.finished) throw Exception("the compositor ended the clipboard watch");
}

bool WaylandClipboard::HasPendingEvents() const {
  return state_->pendingChanges > 0;
}

ClipboardContents WaylandClipboard::Read(std::chrono::milliseconds timeout) {
  return Inspect(true, timeout);
}

bool WaylandClipboard::HasText(std::chrono::milliseconds timeout) {
  return Inspect(false, timeout).OffersText();
}

ClipboardContents WaylandClipboard::Inspect(bool readText, std::chrono::milliseconds timeout) {
  State& s = *state_;
  // What this read answers comes after the changes an earlier read kept back.
  s.TellHeldOwnerChanges();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The latest selection the compositor has told, without a round trip: the answer is checked
    // by the one after it, and an offer replaced by then answers with nothing at all.
    if (!s.Pump(Clock::now())) return ClipboardContents::Unreadable();
    if (s.selection == nullptr) return ClipboardContents::NoText();
    const unsigned long generation = s.generation;
    const std::vector<std::string> types = s.offers[s.selection];
    auto offered = [&types](const std::string& type) {
      return std::find(types.begin(), types.end(), type) != types.end();
    };

    std::optional<ClipboardContents> result;
    // Whether the answer is the owner's own: an offer replaced before its owner was asked answers
    // with nothing at all, the compositor closing the pipe.
    bool owners = true;
    // Whether the text read may have been cut short: its owner ended an answer it had begun.
    bool cut = false;
    if (offered(kSecretHintType)) {
      IncomingText hint;
      std::size_t received = 0;
      const State::Transfer transfer =
          s.Receive(s.selection, kSecretHintType, timeout, kMaxHintBytes, hint, received);
      owners = transfer != State::Transfer::TimedOut && transfer != State::Transfer::GivenUp &&
               transfer != State::Transfer::Failed && received > 0;
      if (transfer == State::Transfer::TimedOut) {
        // Whether the entry is secret cannot be told: its text is not read.
        result = ClipboardContents::NoAnswer();
      } else if (transfer != State::Transfer::Done) {
        result = ClipboardContents::Unreadable();
      } else if (hint.Take() == kSecretMark) {
        result = ClipboardContents::NoText();
      }
    }
    if (!result) {
      const std::optional<TextType> type = BestTextType(types);
      if (!type) {
        result = ClipboardContents::NoText();
      } else if (!readText) {
        result = ClipboardContents::Text({});
      } else {
        IncomingText text(EndsAtNulByte(type->encoding) ? IncomingText::Nul::EndsText
                                                        : IncomingText::Nul::Kept);
        std::size_t received = 0;
        const State::Transfer transfer =
            s.Receive(s.selection, type->type, timeout, maxTransferBytes, text, received);
        owners = transfer != State::Transfer::TimedOut && transfer != State::Transfer::GivenUp &&
                 transfer != State::Transfer::Failed && received > 0;
        cut = transfer == State::Transfer::Done && received > 0;
        switch (transfer) {
          case State::Transfer::Done: {
            std::size_t size = 0;
            std::optional<std::string> utf8 =
                TransportToUtf8(text.Take(), type->encoding, maxTransferBytes, size);
            result = utf8 ? ClipboardContents::Text(std::move(*utf8))
                          : ClipboardContents::TooLarge(size);
            break;
          }
          case State::Transfer::TooLarge:
            result = ClipboardContents::TooLarge(received);
            break;
          case State::Transfer::TimedOut:
            result = ClipboardContents::NoAnswer();
            break;
          case State::Transfer::GivenUp:
          case State::Transfer::Failed:
            result = ClipboardContents::Unreadable();
            break;
        }
      }
    }
    // A whole answer of the owner's stands for the offer asked, also when another offer took its
    // place meanwhile: that change is told after the answer, so the read stays the asked offer's
    // and the new one is reported and read in turn. Any other answer stands only when the
    // selection is still the one asked.
    s.holdOwnerChanges = owners;
    const bool synced = s.Sync(timeout);
    // The compositor withdraws the selection of a client that died: an answer that ended while
    // the offer asked was withdrawn, with no offer of its owner's after it, ended with its owner
    // and is not whole. (A replaced offer's owner, alive, finishes what it began.)
    const bool ownerGone = synced && cut && s.generation != generation &&
                           !s.AnotherOfferComes(std::min(timeout, kReplacementWait));
    s.holdOwnerChanges = false;
    if (!synced) return ClipboardContents::Unreadable();
    if (ownerGone) return ClipboardContents::Incomplete();
    if (owners || s.generation == generation) return *result;
  }
  return ClipboardContents::Unreadable();
}

}  // namespace platform::wayland
