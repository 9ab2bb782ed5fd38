#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/Pictures.h"
#include "platform/core/winapi/Picture.h"

namespace {

// The tray pictures come at the description's 32 x 32 and drawn for the sizes notification
// areas ask for; the application icon stays the one 32 x 32 drawing.
TEST(Pictures, TrayPicturesAreDrawnForTheTraySizes) {
  RegisterQuillnestPictures();
  for (const char* name : {kMonitoringPicture, kPausedPicture}) {
    SCOPED_TRACE(name);
    platform::PictureRef picture = platform::FindPicture(name);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->xpm.front().substr(0, 6), "32 32 ");
    std::vector<std::string> sizes;
    for (const auto& rows : picture->otherSizes) {
      ASSERT_FALSE(rows.empty());
      std::istringstream header(rows.front());
      std::size_t width = 0, height = 0, colours = 0;
      header >> width >> height >> colours;
      sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
      EXPECT_EQ(rows.size(), 1 + colours + height) << "header, colours, one row per line";
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"16x16", "22x22", "24x24", "48x48"}));
  }
  EXPECT_TRUE(platform::FindPicture(kApplicationIconPicture)->otherSizes.empty());
}

}  // namespace
