#include "app/CaptureFile.h"

#include <filesystem>
#include <system_error>

#include "platform/core/runtime/StrUtils.h"

std::string DefaultCaptureFile(std::string_view exeName) {
  return platform::IncludeTrailingPathDelimiter(platform::ExtractFilePath(exeName)) +
         kCaptureFileName;
}

bool FileExistsAt(const std::string& path) {
  // The path's bytes are UTF-8 on every system the program runs on.
  std::error_code error;
  const auto status = std::filesystem::status(
      std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
