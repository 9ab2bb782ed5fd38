#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/core/winapi/Picture.h"

namespace platform::qt {

// The picture's XPM rows as a pixmap; a null pixmap when the rows are not a valid XPM.
QPixmap PixmapFromPicture(const Picture& picture);
// Every drawing of the picture, so that each size shown uses the drawing made for it, if any.
QIcon IconFromPicture(const PictureRef& picture);

}  // namespace platform::qt
