#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// An image kept in the source tree in XPM form (readable by people, loadable by toolkits).
struct Picture {
  std::string name;
  std::vector<std::string> xpm;  // the XPM rows: header, colours, pixels
  // The same picture drawn for other sizes, XPM rows each: a toolkit that shows it at one of
  // those sizes takes that drawing instead of scaling the first.
  std::vector<std::vector<std::string>> otherSizes = {};
};
using PictureRef = std::shared_ptr<const Picture>;

// Builds a picture from an XPM array as an .xpm file declares it, and optionally from further
// arrays that draw it at other sizes.
template <std::size_t N, std::size_t... M>
PictureRef MakePicture(std::string name, const char* const (&xpm)[N],
                       const char* const (&... otherSizes)[M]) {
  return std::make_shared<const Picture>(Picture{
      std::move(name), {xpm, xpm + N}, {std::vector<std::string>(otherSizes, otherSizes + M)...}});
}

// Pictures that stored descriptions name (an image list's images, an icon property).
void RegisterPicture(PictureRef picture);
PictureRef FindPicture(const std::string& name);

}  // namespace platform
