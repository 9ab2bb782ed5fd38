#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include "platform/core/vcl/Graphics.h"

namespace platform::qt {

// The family used where the stored one is missing: metric-compatible with the stored UI font.
inline constexpr const char* kFallbackFamily = "IPAPGothic";

// The stored family first, the fallback after it; a negative height is the character height
// in pixels.
QFont FontFromModel(const TFont& font);
QStringList FontFamilies(const TFont& font);
// A stored colour (0x00BBGGRR); system colours give an invalid QColor (use the palette's).
QColor ColorFromModel(TColor color);

}  // namespace platform::qt
