#include "platform/core/vcl/IniFile.h"

#include <cerrno>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/ProfileStrings.h"
#include "platform/core/runtime/StrUtils.h"

namespace platform {

namespace {

// Room for 1023 characters and the terminating NUL.
constexpr std::size_t kValueBufferSize = 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional sign and decimal digits that fit a signed 32-bit integer, or "$" and hex digits
// that fit 32 bits; hex is a bit pattern, so "$FFFFFFFF" is -1.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
  if (text.empty()) return false;
  if (text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t bits = 0;
    for (char c : text) {
      int digit = HexDigit(c);
      if (digit < 0) return false;
      bits = bits * 16 + static_cast<std::uint64_t>(digit);
      // Checked after each digit so bits cannot overflow 64 bits, however long the text is:
      // "$100000000" fails at its ninth digit.
      if (bits > 0xFFFFFFFFu) return false;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return true;
  }
  bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > limit) return false;
  }
  // Negated in 64 bits, since 2147483648 itself does not fit a signed 32-bit integer.
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  return ReadProfileValue(section, ident, defaultValue, kValueBufferSize, fileName_);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t defaultValue) const {
  std::string text = ReadString(section, ident, "");
  // "0x1F" becomes "$1F" and reads as 31; a bare "0x" is left alone and fails as a decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) {
    text.replace(0, 2, "$");
  }
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
  // Text such as "true" is not an integer, so it gives defaultValue.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  if (!WriteProfileValue(section, ident, value, fileName_)) {
    // The reason follows as in the file errors: "... (Permission denied)".
    const int error = errno;
    throw Exception(Format("%s に書き込めません", {fileName_}) + " (" + ErrorText(error) + ")");
  }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace platform
