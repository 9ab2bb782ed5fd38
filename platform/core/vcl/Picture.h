#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// An image kept in the source tree in XPM form (readable by people, loadable by toolkits).
struct Picture {
  std::string name;
  std::vector<std::string> xpm;  // the XPM rows: header, colours, pixels
};
using PictureRef = std::shared_ptr<const Picture>;

// Builds a picture from an XPM array as an .xpm file declares it.
template <std::size_t N>
PictureRef MakePicture(std::string name, const char* const (&xpm)[N]) {
  return std::make_shared<const Picture>(Picture{std::move(name), {xpm, xpm + N}});
}

// Pictures that stored descriptions name (an image list's images, an icon property).
void RegisterPicture(PictureRef picture);
PictureRef FindPicture(const std::string& name);

}  // namespace platform
