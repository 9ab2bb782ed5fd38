#pragma once

class QWindow;

namespace platform::qt {

// What an X window manager is told of a window beyond Qt's own hints; written on Qt's own
// connection, so that the manager sees it after what Qt sent before (the window's mapping).
// Nothing on other platforms.

// `window`, mapped already, belongs to `parent` from now on (WM_TRANSIENT_FOR; Qt writes it
// only as it maps a window).
void TellTransientFor(QWindow& window, QWindow& parent);

// `window` has a fixed size and a caption with a close box only: it may be moved and closed,
// never resized, minimised or maximised (the Motif hints, which Qt leaves resizable).
void TellFixedFrame(QWindow& window);

}  // namespace platform::qt
