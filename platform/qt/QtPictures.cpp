/*
 * Builds Qt pixmaps and icons from pictures stored as XPM text rows.
 */
#include "platform/qt/QtPictures.h"

#include <vector>

namespace platform::qt {

namespace {

QPixmap PixmapFromRows(const std::vector<std::string>& xpm) {
  if (xpm.empty()) return {};
  // These pointers borrow the strings' buffers, so `xpm` must stay unchanged until the pixmap is
  // built.
  std::vector<const char*> rows;
  rows.reserve(xpm.size());
  for (const std::string& row : xpm) rows.push_back(row.c_str());
  return QPixmap(rows.data());
}

}  // namespace

QPixmap PixmapFromPicture(const Picture& picture) {
  return PixmapFromRows(picture.xpm);
}

QIcon IconFromPicture(const PictureRef& picture) {
  if (!picture) return {};
  QPixmap pixmap = PixmapFromPicture(*picture);
  // Without a usable main drawing the icon is null, whatever the other sizes hold; an unusable
  // other size is just skipped.
  if (pixmap.isNull()) return {};
  QIcon icon(pixmap);
  for (const std::vector<std::string>& rows : picture->otherSizes) {
    QPixmap other = PixmapFromRows(rows);
    if (!other.isNull()) icon.addPixmap(other);
  }
  return icon;
}

}  // namespace platform::qt
