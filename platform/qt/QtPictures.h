#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/core/vcl/Picture.h"

namespace platform::qt {

// The picture's XPM rows as a pixmap; a null pixmap when the rows are not a valid XPM.
QPixmap PixmapFromPicture(const Picture& picture);
QIcon IconFromPicture(const PictureRef& picture);

}  // namespace platform::qt
