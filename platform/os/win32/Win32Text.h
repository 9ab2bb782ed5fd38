#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The program's texts are UTF-8 byte strings, as on Linux; the system is met with UTF-16 (the
// "W" calls), so a text shows and a name works the same on every Windows whatever its code
// page. Invalid UTF-8 bytes become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Clipboard text is the exception: it is kept as the clipboard's CF_TEXT bytes, in the system's
// ANSI code page, and meets the system through these two when it is shown. A character the code
// page lacks becomes what the system makes of it ("?").
std::wstring WidenFromSystemCodePage(std::string_view bytes);
std::string NarrowToSystemCodePage(std::wstring_view utf16);

}  // namespace platform::win32
