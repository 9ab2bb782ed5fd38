#pragma once

#include <string>

#include "platform/core/SystemQueries.h"
#include "platform/core/runtime/Exceptions.h"

namespace platform {

// A registry value could not be read as asked, e.g. a text read of a number.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Read access to the registry through the backend's system queries: one open key at a
// time below the root key.
class TRegistry {
 public:
  explicit TRegistry(SystemQueries& queries);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Closes the open key.
  void SetRootKey(HKEY root);

  // Opens an existing key; a path beginning with "\" counts from the root key, any other
  // from the open key. A second open replaces the key opened before, also when it fails.
  // Access is read only, so a missing key is never created, whatever canCreate says.
  bool OpenKey(const std::string& key, bool canCreate = false);

  bool ValueExists(const std::string& name);
  // The value's text; empty when the value (or an open key) is missing. A value of another
  // type raises ERegistryException.
  std::string ReadString(const std::string& name);

 private:
  void CloseKey();

  SystemQueries& queries_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  HKEY currentKey_ = 0;
  std::string currentPath_;  // the open key's path from the root, without "\" at either end
};

}  // namespace platform
