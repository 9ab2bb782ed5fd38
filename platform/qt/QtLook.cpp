/*
 * Turns the model's fonts and colours into their Qt counterparts.
 */
#include "platform/qt/QtLook.h"

#include <cstdlib>

namespace platform::qt {

QStringList FontFamilies(const TFont& font) {
  QStringList families;
  if (!font.Name.empty()) families << QString::fromStdString(font.Name);
  // A font that already names the fallback family lists it once.
  if (!families.contains(QString::fromLatin1(kFallbackFamily))) {
    families << QString::fromLatin1(kFallbackFamily);
  }
  return families;
}

QFont FontFromModel(const TFont& font) {
  QFont result;
  result.setFamilies(FontFamilies(font));
  // A positive height includes the internal leading; close enough as a pixel size.
  const int pixels = std::abs(font.Height);
  // A height of -12 gives 12 pixels; 0 keeps Qt's default size, as setPixelSize needs a positive
  // value.
  if (pixels > 0) result.setPixelSize(pixels);
  result.setBold(font.Bold);
  result.setStyleStrategy(QFont::PreferDefault);
  return result;
}

QColor ColorFromModel(TColor color) {
  const auto value = static_cast<std::uint32_t>(color);
  // The top bit marks a system colour. Otherwise red is the lowest byte: 0x00FF8000 gives red 0,
  // green 128, blue 255.
  if (value & 0x80000000u) return {};
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace platform::qt
