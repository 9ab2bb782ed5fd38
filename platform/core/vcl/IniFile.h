#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// An INI settings file, read and written one value at a time through the profile functions
// (ProfileStrings.h). Creating it only records the path: nothing is opened or checked.
class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // The value (at most 1023 bytes), or defaultValue when the file, section or key is missing.
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const;
  // Decimal with an optional sign, or "$"/"0x" followed by hex digits (a 32-bit pattern);
  // anything else, or a number outside 32 bits, gives defaultValue.
  std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                           std::int32_t defaultValue) const;
  // True when the value reads as an integer other than 0.
  bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;

  // Each write raises Exception "<path> に書き込めません (<reason>)" when the file cannot be
  // written, the reason being the system's text for the cause.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

 private:
  std::string fileName_;
};

}  // namespace platform
