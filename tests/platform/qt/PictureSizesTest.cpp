#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "QtTestSupport.h"
#include "platform/core/winapi/Picture.h"
#include "platform/qt/QtPictures.h"

namespace platform::qt::test {
namespace {

/* XPM */
const char* const kRed4[] = {"4 4 1 1", ". c #FF0000", "....", "....", "....", "...."};
/* XPM */
const char* const kBlue2[] = {"2 2 2 1", "b c #0000FF", "  c None", "b ", " b"};

// A size that has its own drawing is shown with that drawing, not with the first one scaled.
TEST(PictureSizesTest, EachSizeUsesTheDrawingMadeForIt) {
  App();
  const QIcon icon = IconFromPicture(MakePicture("sized", kRed4, kBlue2));
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(4, 4), QSize(2, 2)}));
  const QImage small = icon.pixmap(QSize(2, 2)).toImage();
  EXPECT_EQ(small.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(small.pixelColor(1, 0).alpha(), 0);
  EXPECT_EQ(icon.pixmap(QSize(4, 4)).toImage().pixelColor(1, 0), QColor(Qt::red));
  // A picture drawn once is only that.
  EXPECT_EQ(IconFromPicture(MakePicture("once", kRed4)).availableSizes(),
            (QList<QSize>{QSize(4, 4)}));
}

}  // namespace
}  // namespace platform::qt::test
