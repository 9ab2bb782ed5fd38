#include "platform/linux/X11Connection.h"

#include <climits>
#include <memory>

#include "platform/core/runtime/Exceptions.h"

// Last: the internal header defines macros (min, max) that break later standard headers.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace platform::linux_services {

namespace {

// Returning False tells Xlib that the error has been dealt with.
Bool DropError(Display*, XErrorEvent*, xError*) {
  return False;
}

void (*lostHandler)() = nullptr;

void ConnectionLost(Display*, void*) {
  if (lostHandler) lostHandler();
}

}  // namespace

X11Connection::X11Connection(const std::string& displayName)
    : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
  if (display_ == nullptr) {
    throw Exception("cannot open X display \"" +
                    (displayName.empty() ? std::string("$DISPLAY") : displayName) + "\"");
  }
  // The table of wire-to-error converters belongs to this connection alone, unlike
  // XSetErrorHandler, which would change the handling of every connection in the process.
  for (int code = 1; code < 256; ++code) XESetWireToError(display_, code, DropError);
  if (lostHandler) XSetIOErrorExitHandler(display_, ConnectionLost, nullptr);
}

void X11Connection::SetLostHandler(void (*handler)()) {
  lostHandler = handler;
}

void X11Connection::WatchForLoss(_XDisplay* display) {  // NOLINT(bugprone-reserved-identifier)
  if (display && lostHandler) XSetIOErrorExitHandler(display, ConnectionLost, nullptr);
}

X11Connection::~X11Connection() {
  XCloseDisplay(display_);
}

int X11Connection::Fd() const {
  return ConnectionNumber(display_);
}

std::optional<X11Property> X11Connection::GetProperty(unsigned long window, unsigned long property,
                                                      bool remove, IncomingText* text,
                                                      const PropertyBounds& bounds) const {
  // A text is read in slices whose buffers stay in the processor's cache and are used again
  // for each slice: the library copies every reply once more, which for a whole large value
  // would mean a fresh block, faulted in page by page, for every piece of a transfer. Anything
  // else comes in one reply. Lengths and offsets are counted in 32-bit units.
  constexpr long kTextSlice = 64L * 1024;
  const long slice = text != nullptr ? kTextSlice : LONG_MAX / 4;
  X11Property result;
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The server deletes the property only with the slice that reaches its end.
    if (XGetWindowProperty(display_, window, property, offset, slice, remove ? True : False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
      return std::nullopt;
    }
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (offset == 0) {
      result.type = type;
      result.format = format;
    } else if (type != result.type || format != result.format) {
      return std::nullopt;  // replaced while it was read
    }
    if (data == nullptr || type == None) return result;
    const std::size_t unit = static_cast<std::size_t>(format) / 8;
    const std::size_t before = static_cast<std::size_t>(offset) * 4;
    result.valueBytes = before + count * unit + after;
    if (text != nullptr && result.valueBytes > bounds.maxBytes) {
      result.end = X11Property::End::TooLarge;
      return result;
    }
    result.length += count;
    if (format == 8 && text != nullptr) {
      text->Append({reinterpret_cast<const char*>(data), count});
    } else if (format == 8) {
      result.bytes.append(reinterpret_cast<const char*>(data), count);
    } else if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      result.items.insert(result.items.end(), items, items + count);
    }
    if (after == 0) return result;
    if (text != nullptr && bounds.carryOn && !bounds.carryOn()) {
      result.end = X11Property::End::Stopped;
      return result;
    }
    offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
  }
}

}  // namespace platform::linux_services
