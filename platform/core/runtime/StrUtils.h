#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

using FormatArg = std::variant<std::int64_t, std::string>;

// printf-style formatting of byte strings for the forms the system uses:
// %d (signed integer), %u (unsigned), %s (text), %x (hex), %%. A mismatched or missing
// argument raises Exception, as a bad format would on the original platform.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

std::string IntToStr(std::int64_t value);

// Byte-wise, case-sensitive comparison: <0, 0 or >0.
int CompareStr(std::string_view a, std::string_view b);

// The system's path separator; Windows also takes "/", so there a component ends at either.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
inline constexpr std::string_view PathDelimiters = "\\/";
#else
inline constexpr char PathDelim = '/';
inline constexpr std::string_view PathDelimiters = "/";
#endif

// Replaces the extension (from the last "." after the last "/") or appends ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// The path without its last component: keeps the "/" of the root ("/a" gives "/"),
// drops the separator otherwise ("/a/b" gives "/a"); a bare name gives "".
std::string ExtractFilePath(std::string_view path);

// The last component of a path.
std::string ExtractFileName(std::string_view path);

// dir with exactly one separator at its end: the last one it uses, else the system's.
std::string IncludeTrailingPathDelimiter(std::string_view dir);

}  // namespace platform
