// Keyboard and pointer input for the Wayland tests, through the compositor's virtual keyboard and
// virtual pointer, or KWin's fake input where those are missing: drives real programs in a
// headless session as a user would.
//
//   qn_wl_input COMMAND [COMMAND]...   runs the commands, then ends
//   qn_wl_input                        prints "ready", then runs its input line by line,
//                                      answering "done" (or "error WHY") for each line
//
// A session's programs see a keyboard and a pointer only while a client like this one holds
// them: one that stays from before they start keeps the seat as a user's would.
//
// Commands, run in order:
//   key COMBO           presses and releases a key with modifiers: "ctrl+shift+c", "ctrl+a",
//                       "Return" (xkb key names; modifiers ctrl, shift, alt, super)
//   type TEXT           types the printable ASCII characters of TEXT on a "us" layout
//   move X Y            moves the pointer to output pixel X, Y
//   click X Y [COUNT]   moves there and clicks the left button COUNT times (2 or 3: a double or
//                       triple click)
//   rclick X Y          moves there and clicks the right button
//   drag X1 Y1 X2 Y2    presses the left button at X1, Y1 and releases it at X2, Y2
//   wait MS             waits MS milliseconds
//
// Every event reaches the compositor before the next command runs. Exit code 0 on success, 1 on a
// connection or protocol failure, 2 on a bad command line.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The globals this client binds, and the output's size that absolute motion is measured in.
struct Globals {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  org_kde_kwin_fake_input* fake = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
    auto* globals = static_cast<Globals*>(data);
    globals->width = width;
    globals->height = height;
  }
}
void OnDone(void*, wl_output*) {}
void OnScale(void*, wl_output*, std::int32_t) {}
const wl_output_listener kOutput = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !globals->output) {
    globals->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    wl_output_add_listener(globals->output, &kOutput, globals);
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    globals->fake = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

std::uint32_t Now() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A key on the keymap: its evdev code and whether it needs shift.
struct Key {
  std::uint32_t code = 0;
  bool shifted = false;
};

// The "us" keymap: compiled once, handed to the compositor, and asked which key makes a symbol.
class Keymap {
 public:
  Keymap() {
    context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    if (context_)
      keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap_) throw std::runtime_error("cannot compile the \"us\" keymap");
  }

  std::string Text() const {
    std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(keymap_.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    return text ? std::string(text.get()) : std::string();
  }

  // The key that makes `symbol` on level 1 or 2 (shift) of the first group.
  Key Find(xkb_keysym_t symbol) const {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_.get());
         code <= xkb_keymap_max_keycode(keymap_.get()); ++code) {
      for (xkb_level_index_t level = 0; level < 2; ++level) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), code, 0, level, &symbols);
        for (int i = 0; i < count; ++i) {
          if (symbols[i] == symbol) return Key{code - 8, level == 1};
        }
      }
    }
    throw UsageError("no key makes the symbol " + std::to_string(symbol));
  }

  Key Named(const std::string& name) const {
    const xkb_keysym_t symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol) throw UsageError("unknown key name: " + name);
    return Find(symbol);
  }

  std::uint32_t Mask(const char* modifier) const {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_.get(), modifier);
    if (index == XKB_MOD_INVALID) throw std::runtime_error("the keymap lacks a modifier");
    return 1U << index;
  }

 private:
  struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
  };
  struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
  };
  std::unique_ptr<xkb_context, ContextFree> context_;
  std::unique_ptr<xkb_keymap, KeymapFree> keymap_;
};

// A modifier as the keymap knows it: the key that holds it and its bit in the state.
struct Modifier {
  Key key;
  std::uint32_t mask = 0;
};

class Input {
 public:
  Input() {
    display_ = wl_display_connect(nullptr);
    if (!display_) throw std::runtime_error("cannot connect to the Wayland display");
    try {
      Open();
    } catch (...) {
      Close();
      throw;
    }
  }

  ~Input() { Close(); }

  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  void Combo(const std::string& combo) {
    std::vector<Modifier> held;
    std::string rest = combo;
    for (std::size_t plus = rest.find('+'); plus != std::string::npos && plus + 1 < rest.size();
         plus = rest.find('+')) {
      held.push_back(ModifierNamed(rest.substr(0, plus)));
      rest.erase(0, plus + 1);
    }
    const Key key =
        rest.size() == 1 ? keymap_.Find(static_cast<unsigned char>(rest[0])) : keymap_.Named(rest);
    if (key.shifted) held.push_back(ModifierNamed("shift"));
    Press(held, key.code);
  }

  void Type(const std::string& text) {
    for (const char c : text) {
      const auto symbol = static_cast<unsigned char>(c);
      if (symbol < 0x20 || symbol > 0x7e) throw UsageError("type takes printable ASCII only");
      const Key key = keymap_.Find(symbol);
      std::vector<Modifier> held;
      if (key.shifted) held.push_back(ModifierNamed("shift"));
      Press(held, key.code);
    }
  }

  void Move(std::uint32_t x, std::uint32_t y) {
    if (fake_) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(static_cast<int>(x)),
                                                      wl_fixed_from_int(static_cast<int>(y)));
      Sync();
      return;
    }
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, Now(), x, y,
                                            static_cast<std::uint32_t>(globals_.width),
                                            static_cast<std::uint32_t>(globals_.height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    Sync();
  }

  void Button(bool pressed, std::uint32_t button = BTN_LEFT) {
    const std::uint32_t state =
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
    if (fake_) {
      org_kde_kwin_fake_input_button(fake_, button, state);
      return;
    }
    zwlr_virtual_pointer_v1_button(pointer_, Now(), button, state);
    zwlr_virtual_pointer_v1_frame(pointer_);
  }

  void RightClick(std::uint32_t x, std::uint32_t y) {
    Move(x, y);
    Button(true, BTN_RIGHT);
    Button(false, BTN_RIGHT);
    Sync();
  }

  // The clicks of a double or triple click go out in one batch: a program counts them by the
  // time between them as it receives them, which a busy machine would otherwise stretch.
  void Click(std::uint32_t x, std::uint32_t y, int count) {
    Move(x, y);
    for (int i = 0; i < count; ++i) {
      Button(true);
      Button(false);
    }
    Sync();
  }

  void Drag(std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2) {
    Move(x1, y1);
    Button(true);
    Sync();
    // A few steps between, as a hand would move: programs select by the motion they see.
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
      const auto between = [i](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(a) +
                                          (static_cast<std::int64_t>(b) - a) * i / kSteps);
      };
      Move(between(x1, x2), between(y1, y2));
    }
    Button(false);
    Sync();
  }

 private:
  void Open() {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, &globals_);
    Sync();
    Sync();  // the output's mode
    if (globals_.fake && (!globals_.keyboards || !globals_.pointers)) {
      // KWin's own way: keys go through its keymap, the pointer moves in its global space.
      fake_ = globals_.fake;
      org_kde_kwin_fake_input_authenticate(fake_, "qn_wl_input", "end-to-end tests");
      Sync();
      return;
    }
    if (!globals_.seat || !globals_.keyboards || !globals_.pointers || !globals_.output)
      throw std::runtime_error(
          "the compositor offers no seat, output, virtual keyboard or virtual pointer");
    keyboard_ =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.keyboards, globals_.seat);
    pointer_ =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals_.pointers, globals_.seat);
    SendKeymap();
    Sync();
  }

  void Close() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (globals_.keyboards) zwp_virtual_keyboard_manager_v1_destroy(globals_.keyboards);
    if (globals_.pointers) zwlr_virtual_pointer_manager_v1_destroy(globals_.pointers);
    if (globals_.fake) org_kde_kwin_fake_input_destroy(globals_.fake);
    if (globals_.output) wl_output_destroy(globals_.output);
    if (globals_.seat) wl_seat_destroy(globals_.seat);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }

  void Sync() {
    if (wl_display_roundtrip(display_) < 0)
      throw std::runtime_error("the Wayland connection failed");
  }

  void SendKeymap() {
    const std::string text = keymap_.Text();
    const int fd = memfd_create("qn-keymap", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    // The size handed over counts the terminating NUL.
    const bool written =
        write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1);
    if (written)
      zwp_virtual_keyboard_v1_keymap(keyboard_, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                     static_cast<std::uint32_t>(text.size() + 1));
    close(fd);
    if (!written) throw std::runtime_error("cannot write the keymap");
  }

  Modifier ModifierNamed(const std::string& name) const {
    if (name == "ctrl") return {keymap_.Named("Control_L"), keymap_.Mask(XKB_MOD_NAME_CTRL)};
    if (name == "shift") return {keymap_.Named("Shift_L"), keymap_.Mask(XKB_MOD_NAME_SHIFT)};
    if (name == "alt") return {keymap_.Named("Alt_L"), keymap_.Mask(XKB_MOD_NAME_ALT)};
    if (name == "super") return {keymap_.Named("Super_L"), keymap_.Mask(XKB_MOD_NAME_LOGO)};
    throw UsageError("unknown modifier: " + name);
  }

  // The compositor keeps no modifier state for a virtual keyboard: each change is told.
  void Press(const std::vector<Modifier>& held, std::uint32_t code) {
    if (fake_) {
      // The compositor keeps the modifier state itself.
      for (const Modifier& m : held)
        org_kde_kwin_fake_input_keyboard_key(fake_, m.key.code, WL_KEYBOARD_KEY_STATE_PRESSED);
      org_kde_kwin_fake_input_keyboard_key(fake_, code, WL_KEYBOARD_KEY_STATE_PRESSED);
      Sync();
      org_kde_kwin_fake_input_keyboard_key(fake_, code, WL_KEYBOARD_KEY_STATE_RELEASED);
      for (auto m = held.rbegin(); m != held.rend(); ++m)
        org_kde_kwin_fake_input_keyboard_key(fake_, m->key.code, WL_KEYBOARD_KEY_STATE_RELEASED);
      Sync();
      return;
    }
    std::uint32_t mask = 0;
    for (const Modifier& m : held) {
      zwp_virtual_keyboard_v1_key(keyboard_, Now(), m.key.code, WL_KEYBOARD_KEY_STATE_PRESSED);
      mask |= m.mask;
      zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(keyboard_, Now(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
    Sync();
    zwp_virtual_keyboard_v1_key(keyboard_, Now(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (auto m = held.rbegin(); m != held.rend(); ++m) {
      zwp_virtual_keyboard_v1_key(keyboard_, Now(), m->key.code, WL_KEYBOARD_KEY_STATE_RELEASED);
      mask &= ~m->mask;
      zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
    }
    Sync();
  }

  Keymap keymap_;
  Globals globals_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  org_kde_kwin_fake_input* fake_ = nullptr;  // owned by globals_
};

std::uint32_t Coordinate(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || value > 100000) throw UsageError("not a number: " + text);
  return static_cast<std::uint32_t>(value);
}

// Runs the commands in `words`, in order.
void Run(Input& input, const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size();) {
    const std::string& command = words[i++];
    const auto take = [&](std::size_t count) {
      if (words.size() - i < count)
        throw UsageError(command + " needs " + std::to_string(count) + " argument(s)");
      const std::size_t first = i;
      i += count;
      return words.begin() + static_cast<std::ptrdiff_t>(first);
    };
    if (command == "key") {
      input.Combo(*take(1));
    } else if (command == "type") {
      input.Type(*take(1));
    } else if (command == "move") {
      auto a = take(2);
      input.Move(Coordinate(a[0]), Coordinate(a[1]));
    } else if (command == "click") {
      auto a = take(2);
      int count = 1;
      if (i < words.size() && (words[i] == "1" || words[i] == "2" || words[i] == "3"))
        count = words[i++][0] - '0';
      input.Click(Coordinate(a[0]), Coordinate(a[1]), count);
    } else if (command == "rclick") {
      auto a = take(2);
      input.RightClick(Coordinate(a[0]), Coordinate(a[1]));
    } else if (command == "drag") {
      auto a = take(4);
      input.Drag(Coordinate(a[0]), Coordinate(a[1]), Coordinate(a[2]), Coordinate(a[3]));
    } else if (command == "wait") {
      std::this_thread::sleep_for(std::chrono::milliseconds(Coordinate(*take(1))));
    } else {
      throw UsageError("unknown command: " + command);
    }
  }
}

// One line of input as words; "type" takes the rest of its line, spaces included.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    if (!words.empty() && words.back() == "type") {
      words.push_back(line.substr(at));
      break;
    }
    const std::size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Input input;
    if (argc > 1) {
      Run(input, std::vector<std::string>(argv + 1, argv + argc));
      return 0;
    }
    Say("ready");
    std::string line;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      try {
        Run(input, Words(line));
        Say("done");
      } catch (const UsageError& e) {
        std::printf("error %s\n", e.what());
        std::fflush(stdout);
      }
      line.clear();
    }
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qn_wl_input: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qn_wl_input: %s\n", e.what());
    return 1;
  }
}
