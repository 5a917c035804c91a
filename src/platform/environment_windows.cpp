#include <windows.h>

#include "platform/environment.h"
#include "platform/wide_text.h"

namespace zova::platform {

// Read from the process environment itself (not the C runtime's copy),
// UTF-16 converted to UTF-8.
std::optional<std::string> environmentValue(const std::string& name) {
  std::wstring wideName = wideText(name);
  if (wideName.empty() || wideName.find(L'=') != std::wstring::npos) return std::nullopt;
  std::wstring value(64, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (got == 0) {
      // Zero is both "not set" and an empty value.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (got < value.size()) {
      value.resize(got);
      return utf8Text(value);
    }
    value.resize(got);  // the size needed, its terminating NUL included
  }
}

}  // namespace zova::platform
