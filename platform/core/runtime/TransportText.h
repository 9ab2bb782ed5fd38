#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// How a clipboard owner encodes a text on its way to us, as the type it is offered under says
// (an X11 target's name or a MIME type). On Linux the program's texts are UTF-8: a text sent in
// another transport encoding is decoded into UTF-8 before it is captured. UTF-8 is taken as it
// comes, invalid bytes included.
enum class TransportEncoding {
  Utf8,          // UTF8_STRING, text/plain;charset=utf-8, and text/plain without a charset
  Latin1,        // STRING (ISO 8859-1 by the X conventions), text/plain;charset=iso-8859-1
  Utf16,         // text/plain;charset=utf-16: a byte-order mark, else the order the text shows
  Utf16LE,       // text/plain;charset=utf-16le
  Utf16BE,       // text/plain;charset=utf-16be
  CompoundText,  // COMPOUND_TEXT (ISO 2022): only the X library decodes it
  OwnersChoice,  // TEXT: the owner picks the encoding, and the type of its answer names it
};

struct TextForm {
  TransportEncoding encoding;
  // Lower is better: the forms that can carry every character come first, STRING (Latin-1
  // alone) last. Forms of equal rank are taken in the owner's order.
  int rank;
};

// The text form that a type names; nullopt for a type that is no text, or a text in a charset we
// do not decode. MIME parameters are matched as MIME says: names and charsets in any case,
// spaces around ";" and "=" allowed, quoted values.
std::optional<TextForm> TextFormOf(std::string_view type);

// Whether a text in this encoding ends at its first NUL byte; a UTF-16 text ends at its first
// U+0000 instead, and its NUL bytes are part of it on the way.
bool EndsAtNulByte(TransportEncoding encoding);

// The size of the UTF-8 form of a Latin-1 text, and that form.
std::size_t Latin1AsUtf8Size(std::string_view latin1);
std::string Latin1ToUtf8(std::string_view latin1);

// The UTF-8 form of a UTF-16 text (Utf16, Utf16LE or Utf16BE), up to its first U+0000. A
// byte-order mark is dropped where the encoding leaves the order open; an unpaired surrogate or
// a lone last byte becomes U+FFFD, as for any text that breaks its encoding.
std::string Utf16ToUtf8(std::string_view bytes, TransportEncoding encoding);

// A clipboard text in UTF-8, from `bytes` in `encoding`: any but CompoundText, which only the X
// library decodes; OwnersChoice is taken as UTF-8. nullopt when the UTF-8 form is longer than
// maxBytes (its size, or a lower bound of it, is then in `utf8Size`); a Latin-1 text that long is
// never made.
std::optional<std::string> TransportToUtf8(std::string bytes, TransportEncoding encoding,
                                           std::size_t maxBytes, std::size_t& utf8Size);

}  // namespace platform
