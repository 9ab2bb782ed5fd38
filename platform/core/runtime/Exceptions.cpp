/*
 * Turns an errno value and a path into the message of an input/output error.
 */
#include "platform/core/runtime/Exceptions.h"

#include <cstring>

namespace platform {

namespace {
std::string DescribeIoFailure(int errorCode, const std::string& path, const std::string& what) {
  std::string message = what + ": " + path;
  if (errorCode != 0) {
    message += " (";
    message += std::strerror(errorCode);
    message += ")";
  }
  return message;
}
}  // namespace

// The base is built first, so the message reads `path` before path_ takes it.
EInOutError::EInOutError(int errorCode, std::string path, const std::string& what)
    : Exception(DescribeIoFailure(errorCode, path, what)),
      errorCode_(errorCode),
      path_(std::move(path)) {}

}  // namespace platform
