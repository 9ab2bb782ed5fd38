#include "app/Pictures.h"

#include "platform/core/vcl/Picture.h"

namespace {
#include "resources/monitoring.xpm"
#include "resources/paused.xpm"
#include "resources/quillnest.xpm"
}  // namespace

void RegisterQuillnestPictures() {
  platform::RegisterPicture(platform::MakePicture(kMonitoringPicture, monitoring_xpm));
  platform::RegisterPicture(platform::MakePicture(kPausedPicture, paused_xpm));
  platform::RegisterPicture(platform::MakePicture(kApplicationIconPicture, quillnest_xpm));
}
