#pragma once

#include <string>

#include "platform/core/ClipboardContents.h"
#include "platform/core/winapi/Messages.h"

namespace platform {

inline constexpr UINT CF_TEXT = 1;

class TClipboard {
 public:
  // True when the clipboard offers the format; asks without reading the contents.
  bool HasFormat(UINT format) const;
  // The clipboard text; empty when it holds none or cannot be read.
  std::string AsText() const;
  // The full answer, telling an unreadable clipboard from one without text.
  ClipboardContents Contents() const;
};

TClipboard& Clipboard();

// The clipboard viewer chain.
HWND SetClipboardViewer(HWND newViewer);
BOOL ChangeClipboardChain(HWND remove, HWND next);

}  // namespace platform
