// Unicode lower-casing of UTF-8 text, for case-blind searching.
#pragma once

#include <string>
#include <string_view>

namespace zova::statement {

// Appends `text` to `out` with every code point mapped by the Unicode simple
// lower-case mapping ("Đ" → "đ", "Ứ" → "ứ", "İ" → "i"). Bytes that do not
// form valid UTF-8 are copied unchanged.
void appendLower(std::string& out, std::string_view text);

// `text` lower-cased as by appendLower.
std::string lowerUnicode(std::string_view text);

// The simple lower-case mapping of one code point (itself when it has none).
char32_t lowerCodePoint(char32_t c);

}  // namespace zova::statement
