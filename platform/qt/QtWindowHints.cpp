/*
 * Writes window manager properties straight to the X server with xcb, each replacing the value
 * that stood there. Both public functions first ask Qt for its connection and do nothing when the
 * application does not run on X11. Both end with a flush, because xcb otherwise leaves the request
 * in its buffer.
 */
#include "platform/qt/QtWindowHints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::qt {

namespace {

xcb_connection_t* QtConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Blocks for one round trip. The 0 makes the server create a name it lacks, so XCB_ATOM_NONE comes
// back only when the request failed.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
// Bit 1 of either mask would mean all except those named, so it stays unset.
constexpr std::uint32_t kMwmFuncMove = 4, kMwmFuncClose = 32;
constexpr std::uint32_t kMwmDecorBorder = 2, kMwmDecorTitle = 8, kMwmDecorMenu = 16;

}  // namespace

void TellTransientFor(QWindow& window, QWindow& parent) {
  xcb_connection_t* connection = QtConnection();
  if (!connection) return;
  const auto parentId = static_cast<xcb_window_t>(parent.winId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                      XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parentId);
  xcb_flush(connection);
}

void TellFixedFrame(QWindow& window) {
  xcb_connection_t* connection = QtConnection();
  if (!connection) return;
  const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
  if (hints == XCB_ATOM_NONE) return;
  // The input mode Qt wrote (a modal dialog's) is kept.
  std::array<std::uint32_t, 5> value{kMwmHintsFunctions | kMwmHintsDecorations,
                                     kMwmFuncMove | kMwmFuncClose,
                                     kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu, 0, 0};
  const auto id = static_cast<xcb_window_t>(window.winId());
  // The length counts 32-bit units: 5 of them are the 20 bytes tested below.
  const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, id, hints, hints, 0, 5);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  // A missing property has format 0, so the defaults above stand.
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 20) {
    const auto* old = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // Old flags 6 give 6 & ~3 = 4, and 3 | 4 = 7: other flags survive, while the old functions and
    // decorations are dropped.
    value[0] |= old[0] & ~(kMwmHintsFunctions | kMwmHintsDecorations);
    value[3] = old[3];
    value[4] = old[4];
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, hints, hints, 32, 5, value.data());
  xcb_flush(connection);
}

}  // namespace platform::qt
