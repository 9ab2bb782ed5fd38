#pragma once

#include <string>

#include "platform/core/ClipboardContents.h"
#include "platform/core/winapi/Messages.h"

namespace platform {

inline constexpr UINT CF_TEXT = 1;

class TClipboard {
 public:
  // True when the clipboard offers the format. Within a change notification it reads the text
  // once, and the handler's Contents() takes that read; elsewhere it asks without reading.
  bool HasFormat(UINT format) const;
  // The clipboard text; empty when it holds none or cannot be read.
  std::string AsText() const;
  // The full answer, telling an unreadable clipboard from one without text. A read started while
  // another one waits for the owner (from a handler run meanwhile) gives Unreadable.
  ClipboardContents Contents() const;
};

TClipboard& Clipboard();

// The clipboard viewer chain.
HWND SetClipboardViewer(HWND newViewer);
BOOL ChangeClipboardChain(HWND remove, HWND next);

// How many change notifications may run one inside the other (each handler's dialog waits in a
// loop of its own) before further changes wait, folded into one.
int MaxClipboardNotificationNesting();

}  // namespace platform
