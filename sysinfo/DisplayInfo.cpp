#include "sysinfo/DisplayInfo.h"

TDisplayInfo::TDisplayInfo(platform::SystemQueries& queries) {
  for (platform::DWORD n = 0;; ++n) {
    std::optional<platform::DisplayModeRecord> mode = queries.DisplayMode(n);
    if (!mode) break;
    modes_.push_back(
        {mode->dmBitsPerPel, mode->dmPelsWidth, mode->dmPelsHeight, mode->dmDisplayFrequency});
  }
  count_ = static_cast<int>(modes_.size());
}
