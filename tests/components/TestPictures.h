/*
 * Supplies two small XPM pictures for tests, each built and registered on the first call of its
 * accessor and shared by later calls.
 */
#pragma once

#include "platform/core/vcl/Graphics.h"
#include "platform/core/winapi/Picture.h"

namespace test_pictures {

// The header gives width, height, colours and characters per pixel: 2x2, two colours, in a
// checkerboard.
inline const char* const kOn[] = {"2 2 2 1", "a c #000000", "b c #FFFFFF", "ab", "ba"};
inline const char* const kOff[] = {"2 2 2 1", "a c #FF0000", "b c #FFFFFF", "ab", "ba"};

// Registered once, so descriptions can name them.
inline platform::PictureRef On() {
  static platform::PictureRef picture = [] {
    auto p = platform::MakePicture("test-tray-on", kOn);
    platform::RegisterPicture(p);
    return p;
  }();
  return picture;
}
inline platform::PictureRef Off() {
  static platform::PictureRef picture = [] {
    auto p = platform::MakePicture("test-tray-off", kOff);
    platform::RegisterPicture(p);
    return p;
  }();
  return picture;
}

}  // namespace test_pictures
