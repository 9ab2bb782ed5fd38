#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/runtime/IncomingText.h"

// Xlib's own name for its connection type; declared here so that users of this header do not
// get Xlib's macros (None, Bool, Status ...), which clash with other toolkits' names.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace platform::linux_services {

// The value of a window property.
struct X11Property {
  unsigned long type = 0;  // None when the window has no such property
  int format = 0;
  std::string bytes;                 // format 8
  std::vector<unsigned long> items;  // format 32 (Xlib hands these over as longs)
  std::size_t length = 0;            // items in the value, wherever they were put
  // How a read of a text in slices ended: the whole value, or cut short by its bounds.
  enum class End { Whole, TooLarge, Stopped };
  End end = End::Whole;
  std::size_t valueBytes = 0;  // the value's size as the server last told it
};

// The bounds of reading a text slice by slice: its owner may keep growing it while it is read.
struct PropertyBounds {
  std::size_t maxBytes = SIZE_MAX;  // a longer value is left unread: End::TooLarge
  std::function<bool()> carryOn;    // asked between slices; false stops the read: End::Stopped
};

// One private connection to an X server. Protocol errors on it (a window that vanished between
// two requests, say) never reach the process-wide Xlib error handler, which would end the
// process: they are dropped, and a request that waits for a reply then reports failure.
class X11Connection {
 public:
  // An empty name means $DISPLAY. Throws platform::Exception when the display cannot be opened.
  explicit X11Connection(const std::string& displayName);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // What to run when a connection breaks (the server ended) in place of Xlib's default, which
  // exits the process: connections opened from now on run `handler`, which is not to return
  // (Xlib exits when it does). Null brings the default back.
  static void SetLostHandler(void (*handler)());
  // The same for a connection that another part of the process opened (the toolkit's own).
  static void WatchForLoss(_XDisplay* display);

  _XDisplay* Display() const { return display_; }
  int Fd() const;

  // Reads the whole value of a property, deleting it afterwards when `remove` is set. Nothing
  // when the request fails (the window is gone).
  // With `text`, format-8 bytes are appended to it rather than copied into the result, slice by
  // slice within `bounds`; a read cut short leaves the property in place.
  std::optional<X11Property> GetProperty(unsigned long window, unsigned long property, bool remove,
                                         IncomingText* text = nullptr,
                                         const PropertyBounds& bounds = {}) const;

 private:
  _XDisplay* display_;
};

}  // namespace platform::linux_services
