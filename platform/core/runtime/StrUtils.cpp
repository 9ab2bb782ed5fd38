/*
 * Formats text, compares strings and takes file paths apart, working on bytes alone without asking
 * the file system. The path functions look for the last character out of PathDelimiters, so the
 * same code serves systems with one separator or two. No function keeps state between calls.
 */
#include "platform/core/runtime/StrUtils.h"

#include <cstdio>

#include "platform/core/runtime/Exceptions.h"

namespace platform {

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  // Hands out the arguments in order and raises once they run out. Arguments left over at the end
  // are ignored, and "%%" takes none.
  auto take = [&]() -> const FormatArg& {
    if (next == args.end()) throw Exception("Format '" + std::string(format) + "' invalid");
    return *next++;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A "%" that ends the format has no conversion after it and is copied as text: "50%" stays
    // "50%".
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char conversion = format[++i];
    switch (conversion) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'u':
      case 'x': {
        const auto* n = std::get_if<std::int64_t>(&take());
        if (!n) throw Exception("Format '" + std::string(format) + "' invalid");
        // The longest result is 20 characters plus the NUL. The unsigned forms show the 64-bit
        // pattern, so -1 gives 18446744073709551615 with %u and sixteen F digits with %x.
        char buf[32];
        if (conversion == 'd') {
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*n));
        } else if (conversion == 'u') {
          std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*n));
        } else {
          std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(*n));
        }
        out += buf;
        break;
      }
      case 's': {
        const auto* s = std::get_if<std::string>(&take());
        if (!s) throw Exception("Format '" + std::string(format) + "' invalid");
        out += *s;
        break;
      }
      default:
        throw Exception("Format '" + std::string(format) + "' invalid");
    }
  }
  return out;
}

std::string IntToStr(std::int64_t value) {
  return std::to_string(value);
}

int CompareStr(std::string_view a, std::string_view b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::size_t slash = path.find_last_of(PathDelimiters);
  std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder name: with ".txt", "/a.b/c" gives
  // "/a.b/c.txt", but "/a/c.old" gives "/a/c.txt".
  bool hasExt = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string out(hasExt ? path.substr(0, dot) : path);
  out += ext;
  return out;
}

std::string ExtractFilePath(std::string_view path) {
  std::size_t slash = path.find_last_of(PathDelimiters);
  if (slash == std::string_view::npos) return {};
  // Cutting at index 0 would give "", the result for a bare name, so the root's separator is kept.
  if (slash == 0) return std::string(1, path[0]);
  return std::string(path.substr(0, slash));
}

std::string ExtractFileName(std::string_view path) {
  std::size_t slash = path.find_last_of(PathDelimiters);
  // A path that ends in a separator has an empty last component: "a/b/" gives "".
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && PathDelimiters.find(out.back()) != std::string_view::npos) return out;
  // A path written with one of the system's separators goes on with the same one.
  const std::size_t last = out.find_last_of(PathDelimiters);
  out += last == std::string::npos ? PathDelim : out[last];
  return out;
}

}  // namespace platform
