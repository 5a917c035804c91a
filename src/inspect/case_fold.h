// Comparison of texts under Unicode simple case folding.
#pragma once

#include <string_view>

namespace zova::inspect {

// Whether two UTF-8 texts are equal when every code point is replaced by its
// simple case folding ("c25tab" equals "C25TAB", "K" equals the Kelvin sign).
// Bytes that are not valid UTF-8 must match exactly.
bool equalSimpleFold(std::string_view a, std::string_view b);

}  // namespace zova::inspect
