/*
 * Turns the type name a text is offered under into an encoding with a preference rank, and turns
 * bytes in such an encoding into UTF-8. TextFormOf tries the exact X11 names first and hands
 * everything else to the MIME parser, where the charset label decides the form. TransportToUtf8
 * passes UTF-8 through and sends Latin-1 and UTF-16 to their decoders, which both write through
 * AppendUtf8. Nothing is kept between calls.
 */
#include "platform/core/runtime/TransportText.h"

#include <cstdint>
#include <utility>

namespace platform {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes from 0x80 up
// pass unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t";
  const auto first = text.find_first_not_of(kSpace);
  // A text of blanks alone ends here, which keeps npos out of the arithmetic below.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Labels must match whole, apart from case; any other spelling gives nullopt, and TextFormOf then
// returns nullopt for the type.
std::optional<TextForm> CharsetForm(std::string_view charset) {
  for (std::string_view name : {"utf-8", "utf8"}) {
    if (SameLetters(charset, name)) return TextForm{TransportEncoding::Utf8, 0};
  }
  if (SameLetters(charset, "utf-16")) return TextForm{TransportEncoding::Utf16, 2};
  if (SameLetters(charset, "utf-16le")) return TextForm{TransportEncoding::Utf16LE, 2};
  if (SameLetters(charset, "utf-16be")) return TextForm{TransportEncoding::Utf16BE, 2};
  // ASCII is Latin-1's lower half.
  for (std::string_view name :
       {"iso-8859-1", "iso_8859-1", "iso8859-1", "latin1", "l1", "us-ascii", "ascii"}) {
    if (SameLetters(charset, name)) return TextForm{TransportEncoding::Latin1, 5};
  }
  return std::nullopt;
}

// text/plain with its parameters; nullopt for any other MIME type.
std::optional<TextForm> PlainTextForm(std::string_view type) {
  // Cuts the part before the next ";" off the front of `type` and returns it trimmed. When no ";"
  // is left `type` becomes empty, which ends the loop below.
  auto next = [&type] {
    const auto end = type.find(';');
    const std::string_view part = type.substr(0, end);
    type = end == std::string_view::npos ? std::string_view() : type.substr(end + 1);
    return Trimmed(part);
  };
  if (!SameLetters(next(), "text/plain")) return std::nullopt;
  while (!type.empty()) {
    const std::string_view parameter = next();
    const auto eq = parameter.find('=');
    // Parameters without "=" or with another name are passed over; the first charset decides.
    if (eq == std::string_view::npos || !SameLetters(Trimmed(parameter.substr(0, eq)), "charset")) {
      continue;
    }
    std::string_view value = Trimmed(parameter.substr(eq + 1));
    // The size test keeps a lone quote, which is both front and back, from being stripped as a
    // pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return CharsetForm(value);
  }
  // Without a charset: the system's encoding, which Wayland programs write there.
  return TextForm{TransportEncoding::Utf8, 4};
}

// The lead byte carries the top bits and each later byte six more. U+00E9 takes the two-byte
// branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Surrogates and codes above U+10FFFF are not checked
// for, so callers must keep them out.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Without a mark, the order whose high bytes the text shows: most texts are mostly characters
// below U+0100, whose high byte is zero. A tie is big-endian, the order the charset means.
bool LooksLittleEndian(std::string_view bytes) {
  // High bytes sit at even offsets in big-endian order and at odd ones in little-endian order. The
  // bytes 41 00 42 00 count two odd zeros and no even one, so they are little-endian.
  std::size_t evenZeros = 0;
  std::size_t oddZeros = 0;
  // Samples at most 4096 units, which bounds the cost for a long text, and leaves out a lone last
  // byte.
  for (std::size_t i = 0; i + 1 < bytes.size() && i < 8192; i += 2) {
    evenZeros += bytes[i] == '\0';
    oddZeros += bytes[i + 1] == '\0';
  }
  return oddZeros > evenZeros;
}

}  // namespace

std::optional<TextForm> TextFormOf(std::string_view type) {
  // X11 targets are atoms, whose names are matched as they are spelt.
  if (type == "UTF8_STRING") return TextForm{TransportEncoding::Utf8, 0};
  if (type == "COMPOUND_TEXT") return TextForm{TransportEncoding::CompoundText, 1};
  if (type == "TEXT") return TextForm{TransportEncoding::OwnersChoice, 3};
  if (type == "STRING") return TextForm{TransportEncoding::Latin1, 5};
  return PlainTextForm(type);
}

bool EndsAtNulByte(TransportEncoding encoding) {
  return encoding != TransportEncoding::Utf16 && encoding != TransportEncoding::Utf16LE &&
         encoding != TransportEncoding::Utf16BE;
}

std::size_t Latin1AsUtf8Size(std::string_view latin1) {
  std::size_t size = latin1.size();
  // A byte from 0x80 up needs two bytes in UTF-8, and the comparison adds the second. Without the
  // cast such bytes would be negative where char is signed.
  for (char c : latin1) size += static_cast<unsigned char>(c) >= 0x80;
  return size;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(Latin1AsUtf8Size(latin1));
  for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, TransportEncoding encoding) {
  bool little = encoding == TransportEncoding::Utf16LE;
  if (encoding == TransportEncoding::Utf16) {
    // A text shorter than two bytes gives a shorter mark, which matches neither order.
    const auto mark = bytes.substr(0, 2);
    if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
      little = mark == "\xFF\xFE";
      // Left in place, the mark would be written out as U+FEFF. With a fixed order it does stay in
      // the text.
      bytes.remove_prefix(2);
    } else {
      little = LooksLittleEndian(bytes);
    }
  }
  // Reads two bytes, so `at + 1` must be inside the text; both uses below test that first.
  auto unit = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<std::uint32_t>(little ? first | (second << 8) : (first << 8) | second);
  };
  std::string out;
  // A first guess of one and a half bytes a unit, not a limit: the string grows when the text
  // needs more.
  out.reserve(bytes.size() / 2 * 3 / 2 + 3);
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const std::uint32_t code = unit(at);
    if (code == 0) return out;
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
      const std::uint32_t low = unit(at + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        // The loop's own step adds two more, so the pair is passed over whole.
        at += 2;
        continue;
      }
    }
    // An unpaired half is replaced alone; the unit behind it is read on its own in the next pass.
    AppendUtf8(out, code >= 0xD800 && code < 0xE000 ? kReplacement : code);
  }
  if (at < bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

std::optional<std::string> TransportToUtf8(std::string bytes, TransportEncoding encoding,
                                           std::size_t maxBytes, std::size_t& utf8Size) {
  std::string text;
  switch (encoding) {
    case TransportEncoding::Utf8:
    case TransportEncoding::OwnersChoice:
    case TransportEncoding::CompoundText:
      text = std::move(bytes);
      break;
    case TransportEncoding::Latin1:
      // Twice the bytes at most: the size is known before the text is made.
      utf8Size = Latin1AsUtf8Size(bytes);
      if (utf8Size > maxBytes) return std::nullopt;
      text = Latin1ToUtf8(bytes);
      break;
    case TransportEncoding::Utf16:
    case TransportEncoding::Utf16LE:
    case TransportEncoding::Utf16BE:
      // Unlike with Latin-1 the size is known only after decoding, since surrogate pairs,
      // replacements and an early U+0000 all change it.
      text = Utf16ToUtf8(bytes, encoding);
      break;
  }
  utf8Size = text.size();
  if (utf8Size > maxBytes) return std::nullopt;
  return text;
}

}  // namespace platform
