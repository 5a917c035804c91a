// The page token: proves that an API request comes from the page this run
// opened.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::app {

// 26 characters of "A"-"Z" and "2"-"7" (130 bits) from the system's secure
// random source; a new one at every start, kept only in memory.
Result<std::string> newPageToken();

// Whether `offered` is `token`, byte for byte, in a time that does not
// depend on where they differ.
bool tokenMatches(std::string_view offered, std::string_view token);

}  // namespace zova::app
