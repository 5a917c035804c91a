// Text at the Windows boundary: the program keeps UTF-8, the system's W
// functions take and give UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace zova::platform {

// UTF-16 of a UTF-8 text; an invalid sequence becomes U+FFFD.
std::wstring wideText(std::string_view utf8);

// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::string utf8Text(std::wstring_view wide);

}  // namespace zova::platform
