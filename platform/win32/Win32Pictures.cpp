/*
 * Turns a picture held as XPM text lines into a Windows icon. IconFromPicture reads the header,
 * builds a palette with ColourOf, fills a pixel buffer from the rows and copies it into a 32-bit
 * bitmap from which the icon is made. Pixels are 0xAARRGGBB throughout, which the bitmap's channel
 * masks must match.
 */
#include "platform/win32/Win32Pictures.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <vector>

#include <windows.h>

namespace platform::win32 {

namespace {

// 0xAARRGGBB; fully transparent for "None", black for a colour it cannot read.
std::uint32_t ColourOf(const std::string& row) {
  // The colour follows the " c " key: "a c #FF8000" gives 0xFFFF8000, fully opaque.
  const std::size_t key = row.find(" c ");
  if (key == std::string::npos) return 0xFF000000u;
  const std::string value = row.substr(key + 3);
  if (value.rfind("None", 0) == 0) return 0;
  if (value.size() >= 7 && value[0] == '#') {
    return 0xFF000000u | static_cast<std::uint32_t>(std::stoul(value.substr(1, 6), nullptr, 16));
  }
  return 0xFF000000u;
}

}  // namespace

// Returns null when the data is incomplete or the system cannot make the bitmap or the icon. The
// caller owns the returned icon.
void* IconFromPicture(const Picture& picture) {
  if (picture.xpm.empty()) return nullptr;
  std::istringstream header(picture.xpm[0]);
  int width = 0, height = 0, colours = 0, perPixel = 0;
  header >> width >> height >> colours >> perPixel;
  // Header numbers that could not be read stay 0 and are refused here. The line count must cover
  // the header, the colours and the rows, since the loops below index without checking.
  if (width <= 0 || height <= 0 || perPixel <= 0 ||
      picture.xpm.size() < static_cast<std::size_t>(1 + colours + height)) {
    return nullptr;
  }
  std::map<std::string, std::uint32_t> palette;
  for (int i = 1; i <= colours; ++i) {
    const std::string& row = picture.xpm[static_cast<std::size_t>(i)];
    palette[row.substr(0, static_cast<std::size_t>(perPixel))] = ColourOf(row);
  }
  // Starts fully transparent, so pixels missing from a short row, or with a key not in the
  // palette, stay that way.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const std::string& row = picture.xpm[static_cast<std::size_t>(1 + colours + y)];
    for (int x = 0; x < width; ++x) {
      // With 2 characters per pixel, pixel 3 is read from characters 6 and 7.
      const std::size_t at = static_cast<std::size_t>(x * perPixel);
      if (at + perPixel > row.size()) break;
      auto found = palette.find(row.substr(at, static_cast<std::size_t>(perPixel)));
      if (found != palette.end()) pixels[static_cast<std::size_t>(y) * width + x] = found->second;
    }
  }
  BITMAPV5HEADER info{};
  info.bV5Size = sizeof info;
  info.bV5Width = width;
  info.bV5Height = -height;  // top-down rows, as the XPM has them
  info.bV5Planes = 1;
  info.bV5BitCount = 32;
  info.bV5Compression = BI_BITFIELDS;
  info.bV5RedMask = 0x00FF0000;
  info.bV5GreenMask = 0x0000FF00;
  info.bV5BlueMask = 0x000000FF;
  info.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  // Rows of 32-bit pixels have no padding, so the whole buffer can be copied in one go.
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  HBITMAP mask = ::CreateBitmap(width, height, 1, 1, nullptr);
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colour;
  icon.hbmMask = mask;
  // The icon gets its own copies of both bitmaps, so they are deleted here whether or not it
  // succeeded.
  HICON result = ::CreateIconIndirect(&icon);
  ::DeleteObject(colour);
  ::DeleteObject(mask);
  return result;
}

}  // namespace platform::win32
