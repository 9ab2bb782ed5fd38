#include "app/CaptureFile.h"

#include <sys/stat.h>

#include "platform/core/runtime/StrUtils.h"

std::string DefaultCaptureFile(std::string_view exeName) {
  return platform::IncludeTrailingPathDelimiter(platform::ExtractFilePath(exeName)) +
         kCaptureFileName;
}

bool FileExistsAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
