#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/SystemQueries.h"

// One display mode: colour depth in bits per pixel, size in pixels, refresh rate in hertz.
struct TDisplayMode {
  std::uint32_t BitsPerPel = 0;
  std::uint32_t PelsWidth = 0;
  std::uint32_t PelsHeight = 0;
  std::uint32_t DisplayFrequency = 0;
};

// The modes of the current display, enumerated once when made.
class TDisplayInfo {
 public:
  explicit TDisplayInfo(platform::SystemQueries& queries);

  const std::vector<TDisplayMode>& Modes() const { return modes_; }
  int Count() const { return count_; }

 private:
  std::vector<TDisplayMode> modes_;
  int count_ = 0;
};
