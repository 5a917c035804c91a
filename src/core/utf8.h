// Writing code points as UTF-8.
#pragma once

#include <string>

namespace zova {

// Appends code point cp as UTF-8; surrogates and values past U+10FFFF are
// written as U+FFFD.
void appendUTF8(std::string& out, char32_t cp);

}  // namespace zova
