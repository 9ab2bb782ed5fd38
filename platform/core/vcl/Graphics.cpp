/*
 * Ties an icon's picture to a system handle that is registered on the first Handle() call and
 * released when the picture changes or the icon is destroyed.
 */
#include "platform/core/vcl/Graphics.h"

#include "platform/core/winapi/System.h"

namespace platform {

TIcon::~TIcon() {
  ReleaseHandle();
}

void TIcon::ReleaseHandle() {
  if (handle_ != 0 && System::Installed()) System::Current().ReleaseIcon(handle_);
  handle_ = 0;
}

void TIcon::Assign(const TIcon* source) {
  SetPicture(source ? source->picture_ : nullptr);
}

void TIcon::SetPicture(PictureRef picture) {
  // Setting the same picture again keeps the handle already given out.
  if (picture == picture_) return;
  ReleaseHandle();
  picture_ = std::move(picture);
}

HICON TIcon::Handle() {
  if (!picture_) return 0;
  if (handle_ == 0) handle_ = System::Current().RegisterIcon(picture_);
  return handle_;
}

void TImageList::GetIcon(int index, TIcon& icon) const {
  if (index < 0 || index >= Count()) return;
  icon.SetPicture(images_[static_cast<std::size_t>(index)]);
}

}  // namespace platform
