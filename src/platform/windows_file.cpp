/*
 * Renders paths as UTF-8 and builds path errors that end with the system's text for a Windows
 * error code.
 */
#include "platform/windows_file.h"

#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace zova::platform {

std::string pathText(const std::filesystem::path& p) { return utf8Text(p.native()); }

Error pathError(const std::string& op, const std::filesystem::path& p, DWORD err) {
  return Error(op + " " + pathText(p) + ": " + windowsErrorText(err));
}

}  // namespace zova::platform
