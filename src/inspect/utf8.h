// Small UTF-8 helpers for the inspection's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace zova::inspect {

// Writing UTF-8 is zova::appendUTF8 (core/utf8.h).
using zova::appendUTF8;

// Reads the code point that starts at s[i] and advances i past it. An invalid
// sequence yields -1 and advances i by one byte.
std::int32_t nextCodePoint(std::string_view s, std::size_t& i);

}  // namespace zova::inspect
