// Unicode text in UTF-8: one strict decoder, the encoder, and simple case
// folding and lower-casing (tables generated from the Unicode data, see
// gen/unicode_tables.py).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zova {

// One code point read from UTF-8 and the number of bytes it takes.
struct DecodedUTF8 {
  char32_t cp;
  std::size_t length;  // 1 to 4; 0 when the bytes are not valid UTF-8
};

// Decodes the code point that starts at s[i] (i < s.size()). Only well-formed
// UTF-8 decodes: a stray continuation byte, a lead byte whose sequence is cut
// short or broken, an overlong form, a surrogate (U+D800 to U+DFFF) or a value
// above U+10FFFF gives length 0, and callers then take s[i] as one invalid
// byte and go on at s[i + 1].
inline DecodedUTF8 decodeUTF8(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t cp = 0, min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (s.size() - i < length) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(k);
    if ((c & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, length};
}

// Appends code point cp as UTF-8; surrogates and values past U+10FFFF are
// written as U+FFFD.
void appendUTF8(std::string& out, char32_t cp);

// The simple case folding of one code point ("K" and the Kelvin sign to "k",
// "ẞ" to "ß"; itself when it has none).
char32_t foldCodePoint(char32_t cp);

// The simple lower-case mapping of one code point ("Đ" to "đ", "İ" to "i";
// itself when it has none).
char32_t lowerCodePoint(char32_t cp);

// Whether two UTF-8 texts are equal once every code point is replaced by its
// simple case folding ("c25tab" equals "C25TAB"; "straße" does not equal
// "STRASSE"). Bytes that are not valid UTF-8 match only the same bytes.
bool equalFold(std::string_view a, std::string_view b);

// Appends `text` to `out` with every code point replaced by its simple
// lower-case mapping ("ĐIỆN LỰC" to "điện lực"). Bytes that are not valid
// UTF-8 are copied as they are.
void appendLower(std::string& out, std::string_view text);

// `text` lower-cased as by appendLower.
std::string lowerUnicode(std::string_view text);

}  // namespace zova
