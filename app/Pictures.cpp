/*
 * Builds the program's XPM images into the executable and registers them under the names that
 * window descriptions refer to. QuillnestMain runs this before it creates the main window, whose
 * description mentions the monitoring and paused pictures.
 */
#include "app/Pictures.h"

#include "platform/core/winapi/Picture.h"

namespace {
#include "resources/monitoring.xpm"
#include "resources/paused.xpm"
#include "resources/quillnest.xpm"
#include "resources/tray/monitoring-16.xpm"
#include "resources/tray/monitoring-22.xpm"
#include "resources/tray/monitoring-24.xpm"
#include "resources/tray/monitoring-48.xpm"
#include "resources/tray/paused-16.xpm"
#include "resources/tray/paused-22.xpm"
#include "resources/tray/paused-24.xpm"
#include "resources/tray/paused-48.xpm"
}  // namespace

void RegisterQuillnestPictures() {
  // The tray pictures come drawn for the sizes notification areas ask for, too.
  platform::RegisterPicture(platform::MakePicture(kMonitoringPicture, monitoring_xpm,
                                                  monitoring_16_xpm, monitoring_22_xpm,
                                                  monitoring_24_xpm, monitoring_48_xpm));
  platform::RegisterPicture(platform::MakePicture(kPausedPicture, paused_xpm, paused_16_xpm,
                                                  paused_22_xpm, paused_24_xpm, paused_48_xpm));
  // Passes a single drawing, while the two tray pictures above each bring four more, from 16 to
  // 48.
  platform::RegisterPicture(platform::MakePicture(kApplicationIconPicture, quillnest_xpm));
}
