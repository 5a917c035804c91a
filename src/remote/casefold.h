// Unicode simple case folding, for comparing names without regard to case.
#pragma once

#include <string_view>

namespace zova::remote {

// The simple case folding of one code point (itself when it has none).
char32_t simpleFold(char32_t c);

// Whether two UTF-8 texts are equal once every code point is case-folded.
// Invalid bytes compare equal only to the same bytes.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace zova::remote
