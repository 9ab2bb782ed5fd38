#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/core/vcl/Graphics.h"

// Facts about one file: eight texts and a large and a small icon picture. The component
// keeps one for its lifetime; nothing fills or reads it.
class TFileInfo {
 public:
  TFileInfo();
  ~TFileInfo();
  TFileInfo(const TFileInfo&) = delete;
  TFileInfo& operator=(const TFileInfo&) = delete;

  std::array<std::string, 8> Texts;
  const platform::TBitmap& LargeBitmap() const { return *large_; }
  const platform::TBitmap& SmallBitmap() const { return *small_; }

 private:
  std::unique_ptr<platform::TBitmap> large_;  // 32 x 32
  std::unique_ptr<platform::TBitmap> small_;  // 16 x 16
};
