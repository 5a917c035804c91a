// Small text helpers shared by every module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zova {

// Removes Unicode white space (ASCII blanks, NEL, NBSP and the other
// White_Space code points) from both ends of UTF-8 text.
std::string_view trimSpace(std::string_view s);

// ASCII-only case folding comparison.
bool equalFoldASCII(std::string_view a, std::string_view b);

// Parses an optionally signed decimal integer that fills the whole text.
std::optional<std::int64_t> parseInt64(std::string_view s);

}  // namespace zova
