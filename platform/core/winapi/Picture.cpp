/*
 * Keeps a process-wide table from picture name to shared picture, where registering a name again
 * replaces the earlier entry and an unknown name gives null.
 */
#include "platform/core/winapi/Picture.h"

#include <map>

namespace platform {

namespace {
std::map<std::string, PictureRef>& Pictures() {
  static std::map<std::string, PictureRef> pictures;
  return pictures;
}
}  // namespace

void RegisterPicture(PictureRef picture) {
  if (picture) Pictures()[picture->name] = std::move(picture);
}

PictureRef FindPicture(const std::string& name) {
  auto it = Pictures().find(name);
  return it == Pictures().end() ? nullptr : it->second;
}

}  // namespace platform
