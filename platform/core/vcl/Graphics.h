#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/vcl/Component.h"
#include "platform/core/winapi/Messages.h"
#include "platform/core/winapi/Picture.h"

namespace platform {

// Colours as the platform stores them: 0x00BBGGRR, or a system colour with the top bit set.
using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);

inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int SHIFTJIS_CHARSET = 128;

struct TFont {
  int Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  int Height = -11;  // negative: character height in pixels
  std::string Name = "MS Sans Serif";
  bool Bold = false;
  friend bool operator==(const TFont&, const TFont&) = default;
};

// An icon image; its handle exists while the icon holds a picture.
class TIcon : public TObject {
 public:
  TIcon() = default;
  ~TIcon() override;
  // Copies the other icon's picture; none (or an empty one) empties this icon.
  void Assign(const TIcon* source);
  bool Empty() const { return !picture_; }
  HICON Handle();
  const PictureRef& Picture() const { return picture_; }
  void SetPicture(PictureRef picture);

 private:
  void ReleaseHandle();
  PictureRef picture_;
  HICON handle_ = 0;
};

class TBitmap : public TObject {
 public:
  int Width = 0;
  int Height = 0;
};

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner) : TComponent(owner) {}
  int Width = 16;
  int Height = 16;
  bool Masked = true;
  int Count() const { return static_cast<int>(images_.size()); }
  void Add(PictureRef picture) { images_.push_back(std::move(picture)); }
  void Clear() { images_.clear(); }
  // Puts image `index` into the icon; an index out of range leaves the icon unchanged.
  void GetIcon(int index, TIcon& icon) const;

 private:
  std::vector<PictureRef> images_;
};

}  // namespace platform
