#include "sysinfo/LongPath.h"

#include "platform/core/runtime/StrUtils.h"
#include "platform/core/winapi/System.h"

std::string LongPathFromShort(const std::string& Path) {
  return LongPathFromShort(Path, platform::System::Current().GetBackend().Queries());
}

std::string LongPathFromShort(const std::string& Path, platform::SystemQueries& queries) {
  if (Path.empty()) return {};
  std::string result = Path;
  if (platform::PathDelimiters.find(result.back()) != std::string_view::npos) result.pop_back();
  // A bare drive (C:) ends the climb as it is, and so does the root of a drive-less system.
  if (result.size() == 2 && result[1] == ':') return result;
  if (result.empty() || result == "/") return "/";
  std::optional<std::string> name = queries.FindEntryName(result);
  if (!name) return result;
  const std::string parent = platform::ExtractFilePath(result);
  // A bare name has no parent to rewrite and stays relative.
  if (parent.empty()) return *name;
  const std::string longParent = LongPathFromShort(parent, queries);
  return platform::IncludeTrailingPathDelimiter(longParent) + *name;
}
