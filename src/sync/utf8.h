// Small UTF-8 helpers for the inspection's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zova::inspect {

// Appends code point cp as UTF-8 (surrogates and values past U+10FFFF as U+FFFD).
void appendUTF8(std::string& out, std::uint32_t cp);

// Reads the code point that starts at s[i] and advances i past it. An invalid
// sequence yields -1 and advances i by one byte.
std::int32_t nextCodePoint(std::string_view s, std::size_t& i);

}  // namespace zova::inspect
