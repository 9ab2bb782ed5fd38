/*
 * Builds the text an EInOutError carries: what failed, the path and, for a nonzero code, the
 * reason from ErrorText.
 */
#include "platform/core/runtime/Exceptions.h"

#include <cstring>

namespace platform {

std::string ErrorText(int errorCode) {
  switch (errorCode) {
    case kForeignLink:
      return "別のユーザーのリンクです。他のユーザーも書き込めるフォルダーではたどりません";
    case kForeignFile:
      return "別のユーザーのファイルです。他のユーザーも書き込めるフォルダーでは使いません";
    default:
      // Copied into a string at once, since a later strerror call may overwrite its buffer.
      return std::strerror(errorCode);
  }
}

namespace {
std::string DescribeIoFailure(int errorCode, const std::string& path, const std::string& what) {
  std::string message = what + ": " + path;
  // With 0, strerror would add a success text to a failure.
  if (errorCode != 0) {
    message += " (";
    message += ErrorText(errorCode);
    message += ")";
  }
  return message;
}
}  // namespace

// The base is initialized first, so the message reads `path` before it is moved from.
EInOutError::EInOutError(int errorCode, std::string path, const std::string& what)
    : Exception(DescribeIoFailure(errorCode, path, what)),
      errorCode_(errorCode),
      path_(std::move(path)) {}

}  // namespace platform
