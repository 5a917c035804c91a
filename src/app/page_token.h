// The page token: proves that an API request comes from the page this run
// opened.
#pragma once

#include <string>

#include "core/error.h"

namespace zova::app {

// 26 characters of "A"-"Z" and "2"-"7" (130 bits) from the system's secure
// random source; a new one at every start, kept only in memory.
Result<std::string> newPageToken();

}  // namespace zova::app
