#include "platform/qt/QtPictures.h"

#include <vector>

namespace platform::qt {

QPixmap PixmapFromPicture(const Picture& picture) {
  if (picture.xpm.empty()) return {};
  std::vector<const char*> rows;
  rows.reserve(picture.xpm.size());
  for (const std::string& row : picture.xpm) rows.push_back(row.c_str());
  return QPixmap(rows.data());
}

QIcon IconFromPicture(const PictureRef& picture) {
  if (!picture) return {};
  QPixmap pixmap = PixmapFromPicture(*picture);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace platform::qt
