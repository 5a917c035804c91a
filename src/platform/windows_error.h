// The text of a Windows error code.
#pragma once

#include <string>

namespace zova::platform {

// The system's own message for `code` (a GetLastError or WSAGetLastError
// value), in UTF-8 without the trailing line break; "error <code>" when the
// system has none.
std::string windowsErrorText(unsigned long code);

}  // namespace zova::platform
