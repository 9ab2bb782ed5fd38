#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The program's texts are UTF-8 byte strings, as on Linux; the system is met with UTF-16 (the
// "W" calls), so a text shows and a name works the same on every Windows whatever its code
// page. Invalid UTF-8 bytes become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
