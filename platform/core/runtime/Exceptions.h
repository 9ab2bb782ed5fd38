#pragma once

#include <exception>
#include <string>

namespace platform {

// Base of every error the system raises; carries a user-facing message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Refusals that are the program's own, carried as an error code beside the system's errno
// values, which they never equal. Where other users may write a folder, what they put there
// is not used (FileDescriptor.h):
inline constexpr int kForeignLink = 0x10001;  // a link of another user there: not followed
inline constexpr int kForeignFile = 0x10002;  // a file or pipe of another user there: not used

// The text for an error code: ours for the refusals above, else the system's.
std::string ErrorText(int errorCode);

// An input/output failure of a file; ErrorCode is the OS error (errno) or a refusal above.
class EInOutError : public Exception {
 public:
  EInOutError(int errorCode, std::string path, const std::string& what);
  int ErrorCode() const noexcept { return errorCode_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  int errorCode_;
  std::string path_;
};

class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("メモリが不足しています") {}
};

}  // namespace platform
