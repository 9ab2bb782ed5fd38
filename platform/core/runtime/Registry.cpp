/*
 * Reads registry values through a SystemQueries backend, with at most one key handle open at a
 * time. The handle and its path are set and cleared together, so a relative open can be turned
 * into a full path from the root key. Value lookups go to the open key and find nothing when there
 * is none.
 */
#include "platform/core/runtime/Registry.h"

namespace platform {

namespace {

std::string Trimmed(const std::string& path) {
  std::size_t first = path.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  std::size_t last = path.find_last_not_of('\\');
  return path.substr(first, last - first + 1);
}

}  // namespace

TRegistry::TRegistry(SystemQueries& queries) : queries_(queries) {}

TRegistry::~TRegistry() {
  CloseKey();
}

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  rootKey_ = root;
}

bool TRegistry::OpenKey(const std::string& key, bool /*canCreate*/) {
  const bool fromRoot = !key.empty() && key.front() == '\\';
  const bool relative = !fromRoot && currentKey_ != 0;
  std::string path = Trimmed(key);
  // With "Software\App" open, "Sub\" becomes "Software\App\Sub", while "\Sub" stays "Sub" below
  // the root key.
  if (relative && !path.empty()) path = currentPath_ + "\\" + path;
  if (relative && path.empty()) path = currentPath_;
  // The full path must be built before this call, which clears currentPath_.
  CloseKey();
  HKEY opened = queries_.OpenRegistryKey(rootKey_, path);
  if (opened == 0) return false;
  currentKey_ = opened;
  currentPath_ = std::move(path);
  return true;
}

void TRegistry::CloseKey() {
  if (currentKey_ != 0) queries_.CloseRegistryKey(currentKey_);
  currentKey_ = 0;
  currentPath_.clear();
}

bool TRegistry::ValueExists(const std::string& name) {
  return currentKey_ != 0 && queries_.QueryRegistryValue(currentKey_, name).has_value();
}

std::string TRegistry::ReadString(const std::string& name) {
  if (currentKey_ == 0) return {};
  std::optional<RegistryValue> value = queries_.QueryRegistryValue(currentKey_, name);
  if (!value) return {};
  if (!value->isText) throw ERegistryException("Invalid data type for '" + name + "'");
  return value->text;
}

}  // namespace platform
