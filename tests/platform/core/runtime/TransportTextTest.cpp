#include "platform/core/runtime/TransportText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using E = TransportEncoding;

TEST(TransportTextTest, TypesNameTheirTextForms) {
  struct Case {
    std::string type;
    std::optional<E> encoding;  // nullopt: not read as text
  };
  const std::vector<Case> cases{
      {"UTF8_STRING", E::Utf8},
      {"text/plain;charset=utf-8", E::Utf8},
      {"text/plain;charset=UTF-8", E::Utf8},
      {"Text/Plain; Charset = \"utf8\"", E::Utf8},
      {"text/plain;format=flowed;charset=utf-8", E::Utf8},
      {"text/plain", E::Utf8},
      {"text/plain;format=flowed", E::Utf8},
      {"text/plain;charset=UTF-16", E::Utf16},
      {"text/plain;charset=utf-16le", E::Utf16LE},
      {"text/plain;charset=UTF-16BE", E::Utf16BE},
      {"text/plain;charset=ISO-8859-1", E::Latin1},
      {"text/plain;charset=us-ascii", E::Latin1},
      {"STRING", E::Latin1},
      {"COMPOUND_TEXT", E::CompoundText},
      {"TEXT", E::OwnersChoice},
      // Atoms are spelt exactly; other charsets and types are not taken for text.
      {"utf8_string", std::nullopt},
      {"text/plain;charset=shift_jis", std::nullopt},
      {"text/plain;charset=", std::nullopt},
      {"text/plainer", std::nullopt},
      {"text/html", std::nullopt},
      {"image/png", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TextForm> form = TextFormOf(c.type);
    ASSERT_EQ(form.has_value(), c.encoding.has_value()) << c.type;
    if (form) {
      EXPECT_EQ(form->encoding, *c.encoding) << c.type;
    }
  }
}

TEST(TransportTextTest, FormsThatCarryEveryCharacterComeBeforeLatin1) {
  const std::vector<std::string> best_first{
      "UTF8_STRING", "COMPOUND_TEXT", "text/plain;charset=utf-16", "TEXT", "text/plain", "STRING"};
  for (std::size_t i = 1; i < best_first.size(); ++i) {
    EXPECT_LT(TextFormOf(best_first[i - 1])->rank, TextFormOf(best_first[i])->rank)
        << best_first[i - 1] << " before " << best_first[i];
  }
  EXPECT_EQ(TextFormOf("UTF8_STRING")->rank, TextFormOf("text/plain;charset=UTF-8")->rank);
}

TEST(TransportTextTest, Latin1BecomesUtf8) {
  struct Case {
    std::string latin1, utf8;
  };
  const std::vector<Case> cases{
      {"caf\xe9", "caf\xc3\xa9"},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"\x80\xa0\xff", "\xc2\x80\xc2\xa0\xc3\xbf"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Latin1ToUtf8(c.latin1), c.utf8);
    EXPECT_EQ(Latin1AsUtf8Size(c.latin1), c.utf8.size());
  }
}

TEST(TransportTextTest, Utf16BecomesUtf8InEitherOrder) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    E encoding;
    std::string utf8;
  };
  const std::vector<Case> cases{
      // A mark decides, and is dropped.
      {"\xff\xfe"
       "c\0a\0f\0\xe9\0"s,
       E::Utf16, "caf\xc3\xa9"},
      {"\xfe\xff\0c\0a\0f\0\xe9"s, E::Utf16, "caf\xc3\xa9"},
      // Without one, the order the text shows; a tie is big-endian.
      {"c\0a\0f\0\xe9\0"s, E::Utf16, "caf\xc3\xa9"},
      {"\0c\0a\0f\0\xe9"s, E::Utf16, "caf\xc3\xa9"},
      {"\x65\xe5\x67\x2c"s, E::Utf16, "\xe6\x97\xa5\xe6\x9c\xac"},  // 日本
      // The named orders keep a leading U+FEFF as the character it is.
      {"\xff\xfe"
       "a\0"s,
       E::Utf16LE,
       "\xef\xbb\xbf"
       "a"},
      {"\0a\0b"s, E::Utf16BE, "ab"},
      // Beyond the basic plane, through a surrogate pair (U+1F600).
      {"\x3d\xd8\x00\xde"s, E::Utf16LE, "\xf0\x9f\x98\x80"},
      // What breaks the encoding becomes U+FFFD.
      {"\x3d\xd8"
       "a\0"s,
       E::Utf16LE,
       "\xef\xbf\xbd"
       "a"},
      {"a\0b"s, E::Utf16LE, "a\xef\xbf\xbd"},
      // The text ends at its first U+0000.
      {"a\0\0\0b\0"s, E::Utf16LE, "a"},
      {""s, E::Utf16, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.bytes, c.encoding), c.utf8) << testing::PrintToString(c.bytes);
  }
  EXPECT_FALSE(EndsAtNulByte(E::Utf16));
  EXPECT_TRUE(EndsAtNulByte(E::Latin1));
}

}  // namespace
}  // namespace platform
