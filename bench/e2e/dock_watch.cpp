// Tells when a window is docked in the tray: prints "ready", then "docked <ms> <window>" (ms on
// CLOCK_MONOTONIC, as the moment the X server's event arrives) for every window reparented away
// from the root window. On a desktop without a window manager only the tray reparents.
#include <xcb/xcb.h>

#include <cstdio>
#include <ctime>
#include <memory>

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  std::printf("ready\n");
  std::fflush(stdout);
  while (xcb_generic_event_t* raw = xcb_wait_for_event(connection)) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
    if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY) continue;
    const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(raw);
    if (reparent->parent == root) continue;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("docked %.3f 0x%x\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6, reparent->window);
    std::fflush(stdout);
  }
  xcb_disconnect(connection);
  return 0;
}
