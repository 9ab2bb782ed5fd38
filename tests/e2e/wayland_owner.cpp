// A clipboard owner for the Wayland tests, through the compositor's clipboard control: it offers
// the given types with the content of the given files, or (with --mute) takes every request and
// never answers it. With --trickle it answers by sending one byte every 100 ms without end,
// printing "piece <ms>" (a monotonic clock's milliseconds) for each; with --big BYTES it answers
// with BYTES bytes as fast as the reader takes them; with --wait it answers each request only
// once a line comes on its input (whatever happens to the clipboard meanwhile).
//
//   qn_wl_owner [--mute | --trickle | --big BYTES | --wait] TYPE=FILE...
//
// Prints "ready" once it holds the clipboard, "request TYPE" for each request, "sent TYPE" when
// an answer is written, "closed TYPE" when the reader gave up on an unanswered or unfinished
// request, and "cancelled" (then ends) when another owner took the clipboard.
//
//   qn_wl_owner --copier
//
// A program that copies again as foot and GTK 3 programs do: each copy clears the selection and
// sets a new one in the same batch of requests. It prints "ready", then copies what its input
// asks, line by line: "copy TEXT" (one copy), "burst COUNT GAP_MS PREFIX" (COUNT copies of
// "PREFIX N", one every GAP_MS), answering "copied" when the compositor has taken them. It ends
// at the end of its input.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct Owner {
  std::vector<std::pair<std::string, std::string>> offers;  // type, content
  bool mute = false;
  bool trickle = false;
  bool wait = false;
  std::size_t big = 0;
  bool cancelled = false;
  // Requests that came before "ready" was said are answered after it.
  bool ready = false;
  std::vector<std::pair<std::string, int>> early;
  std::vector<std::pair<int, std::string>> held;  // unanswered requests
  zwlr_data_control_manager_v1* manager = nullptr;
  wl_seat* seat = nullptr;
};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* owner = static_cast<Owner*>(data);
  if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    owner->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !owner->seat) {
    owner->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;  // the reader went away
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteBig(int fd, std::size_t bytes) {
  const std::string block(std::size_t{1} << 20, 'b');
  for (; bytes >= block.size(); bytes -= block.size()) {
    if (!WriteAll(fd, block)) return false;
  }
  return WriteAll(fd, block.substr(0, bytes));
}

double MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int fd) {
  auto* owner = static_cast<Owner*>(data);
  if (!owner->ready) {
    owner->early.emplace_back(type, fd);
    return;
  }
  Say(std::string("request ") + type);
  if (owner->mute || owner->trickle) {
    owner->held.emplace_back(fd, type);
    return;
  }
  if (owner->wait) {
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) {
      close(fd);
      return;
    }
  }
  bool whole = true;
  if (owner->big > 0) {
    whole = WriteBig(fd, owner->big);
  } else {
    for (const auto& [offered, content] : owner->offers) {
      if (offered == type) whole = WriteAll(fd, content);
    }
  }
  close(fd);
  Say(std::string(whole ? "sent " : "closed ") + type);
}
void OnCancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<Owner*>(data)->cancelled = true;
}
const zwlr_data_control_source_v1_listener kSource = {OnSend, OnCancelled};

// The copier: every source it made, with its text, until the compositor cancels it.
struct Copier {
  std::map<zwlr_data_control_source_v1*, std::string> sources;
};

void OnCopierSend(void* data, zwlr_data_control_source_v1* source, const char*, int fd) {
  auto* copier = static_cast<Copier*>(data);
  auto it = copier->sources.find(source);
  if (it != copier->sources.end()) WriteAll(fd, it->second);
  close(fd);
}
void OnCopierCancelled(void* data, zwlr_data_control_source_v1* source) {
  static_cast<Copier*>(data)->sources.erase(source);
  zwlr_data_control_source_v1_destroy(source);
}
const zwlr_data_control_source_v1_listener kCopierSource = {OnCopierSend, OnCopierCancelled};

int RunCopier(wl_display* display, Owner& owner) {
  Copier copier;
  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(owner.manager, owner.seat);
  auto copy = [&](const std::string& text) {
    zwlr_data_control_device_v1_set_selection(device, nullptr);
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(owner.manager);
    zwlr_data_control_source_v1_add_listener(source, &kCopierSource, &copier);
    for (const char* type :
         {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"}) {
      zwlr_data_control_source_v1_offer(source, type);
    }
    zwlr_data_control_device_v1_set_selection(device, source);
    copier.sources.emplace(source, text);
    wl_display_flush(display);
  };
  // Keeps answering requests for `ms` milliseconds.
  auto serve = [&](int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      wl_display_flush(display);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return true;
      pollfd fd{wl_display_get_fd(display), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) > 0 && wl_display_dispatch(display) < 0) {
        return false;
      }
    }
  };
  wl_display_roundtrip(display);
  Say("ready");
  std::string input;
  for (;;) {
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
    wl_display_flush(display);
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0) return 1;
    if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
    char chunk[4096];
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    input.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
      std::string line = input.substr(0, end);
      input.erase(0, end + 1);
      if (line.rfind("copy ", 0) == 0) {
        copy(line.substr(5));
      } else if (line.rfind("burst ", 0) == 0) {
        int count = 0;
        int gap = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "burst %d %d %n", &count, &gap, &used) < 2) return 2;
        const std::string prefix = line.substr(static_cast<std::size_t>(used));
        for (int i = 0; i < count; ++i) {
          copy(prefix + " " + std::to_string(i));
          if (!serve(gap)) return 1;
        }
      } else {
        std::fprintf(stderr, "qn_wl_owner: unknown command %s\n", line.c_str());
        return 2;
      }
      wl_display_roundtrip(display);
      Say("copied");
    }
  }
  // The last copy stays readable until input ends; then the copier exits like the program would.
  for (auto& entry : copier.sources) zwlr_data_control_source_v1_destroy(entry.first);
  zwlr_data_control_device_v1_destroy(device);
  wl_display_disconnect(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Owner owner;
  bool copier = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mute") {
      owner.mute = true;
      continue;
    }
    if (arg == "--wait") {
      owner.wait = true;
      continue;
    }
    if (arg == "--trickle") {
      owner.trickle = true;
      continue;
    }
    if (arg == "--big" && i + 1 < argc) {
      owner.big = std::strtoull(argv[++i], nullptr, 10);
      continue;
    }
    if (arg == "--copier") {
      copier = true;
      continue;
    }
    const auto eq = arg.rfind('=');  // types may hold '=' (charset=utf-8)
    if (eq == std::string::npos) {
      std::fprintf(stderr,
                   "usage: qn_wl_owner [--mute | --trickle | --big BYTES | --wait] TYPE=FILE...\n");
      return 2;
    }
    std::ifstream file(arg.substr(eq + 1), std::ios::binary);
    owner.offers.emplace_back(arg.substr(0, eq),
                              std::string(std::istreambuf_iterator<char>(file), {}));
  }

  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "qn_wl_owner: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &owner);
  wl_display_roundtrip(display);
  if (!owner.manager || !owner.seat) {
    std::fprintf(stderr, "qn_wl_owner: no clipboard control\n");
    return 1;
  }
  if (copier) return RunCopier(display, owner);
  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(owner.manager, owner.seat);
  zwlr_data_control_source_v1* source =
      zwlr_data_control_manager_v1_create_data_source(owner.manager);
  zwlr_data_control_source_v1_add_listener(source, &kSource, &owner);
  for (const auto& offer : owner.offers) {
    zwlr_data_control_source_v1_offer(source, offer.first.c_str());
  }
  zwlr_data_control_device_v1_set_selection(device, source);
  wl_display_roundtrip(display);
  Say("ready");
  owner.ready = true;
  for (const auto& [type, fd] : std::exchange(owner.early, {})) {
    OnSend(&owner, source, type.c_str(), fd);
  }

  while (!owner.cancelled) {
    std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}};
    // A write end reports an error once the reader has closed its end.
    for (const auto& request : owner.held) fds.push_back({request.first, 0, 0});
    wl_display_flush(display);
    const int ready = poll(fds.data(), fds.size(), owner.trickle && !owner.held.empty() ? 100 : -1);
    if (ready < 0) continue;
    for (std::size_t i = fds.size() - 1; i >= 1; --i) {
      // A trickle goes on until its reader closes its end.
      const bool gone = (fds[i].revents & (POLLERR | POLLHUP)) ||
                        (ready == 0 && !WriteAll(owner.held[i - 1].first, "t"));
      if (gone) {
        Say("closed " + owner.held[i - 1].second);
        close(owner.held[i - 1].first);
        owner.held.erase(owner.held.begin() + static_cast<long>(i - 1));
      } else if (ready == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "piece %.3f", MonotonicMilliseconds());
        Say(line);
      }
    }
    if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0) return 1;
  }
  Say("cancelled");
  for (const auto& request : owner.held) close(request.first);
  zwlr_data_control_source_v1_destroy(source);
  zwlr_data_control_device_v1_destroy(device);
  wl_display_disconnect(display);
  return 0;
}
