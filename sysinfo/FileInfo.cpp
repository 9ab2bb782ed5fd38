#include "sysinfo/FileInfo.h"

TFileInfo::TFileInfo() {
  large_ = std::make_unique<platform::TBitmap>();
  large_->Width = 32;
  large_->Height = 32;
  small_ = std::make_unique<platform::TBitmap>();
  small_->Width = 16;
  small_->Height = 16;
}

TFileInfo::~TFileInfo() {
  // Freed in the order they were made.
  large_.reset();
  small_.reset();
}
