/*
 * Converts text between UTF-16 and either UTF-8 or the system's ANSI code page; the public
 * functions pick the code page, and two helpers measure the result with one system call, then fill
 * it with a second.
 */
#include "platform/os/win32/Win32Text.h"

#include <windows.h>

namespace platform::win32 {

namespace {

std::wstring ToUtf16(::UINT codePage, std::string_view bytes) {
  // The system call rejects a zero length, so empty text returns early.
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // The explicit size leaves out any terminating NUL: UTF-8 bytes C3 A9 give length 1.
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, result.data(), length);
  return result;
}

std::string FromUtf16(::UINT codePage, std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(codePage, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, 0, utf16.data(), size, result.data(), length, nullptr, nullptr);
  return result;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  return ToUtf16(CP_UTF8, utf8);
}

std::string Narrow(std::wstring_view utf16) {
  return FromUtf16(CP_UTF8, utf16);
}

std::wstring WidenFromSystemCodePage(std::string_view bytes) {
  return ToUtf16(CP_ACP, bytes);
}

std::string NarrowToSystemCodePage(std::wstring_view utf16) {
  // Characters the code page lacks are replaced, so a round trip can lose text.
  return FromUtf16(CP_ACP, utf16);
}

}  // namespace platform::win32
