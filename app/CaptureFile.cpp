/*
 * Settles where a capture is written and whether something is already there. The path comes from
 * the platform's capture folder if it names one, else from the executable's directory.
 */
#include "app/CaptureFile.h"

#include <filesystem>
#include <system_error>

#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/System.h"

std::string DefaultCaptureFile(std::string_view exeName) {
  return platform::IncludeTrailingPathDelimiter(platform::ExtractFilePath(exeName)) +
         kCaptureFileName;
}

std::string ProgramCaptureFile() {
  const std::string folder = platform::System::Current().GetBackend().Folders().captures;
  if (folder.empty()) return DefaultCaptureFile(platform::Application().ExeName());
  return platform::IncludeTrailingPathDelimiter(folder) + kCaptureFileName;
}

bool FileExistsAt(const std::string& path) {
  // The path's bytes are UTF-8 on every system the program runs on.
  std::error_code error;
  // Neither a missing path nor a failed query throws here; both end in false below.
  const auto status = std::filesystem::status(
      std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
