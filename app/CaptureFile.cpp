#include "app/CaptureFile.h"

#include <sys/stat.h>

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
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
