/*
 * Asks FormatMessageW to allocate the message, copies it and frees the buffer with LocalFree,
 * trims trailing CR, LF and spaces, then converts the text to UTF-8.
 */
#include "platform/windows_error.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace zova::platform {

std::string windowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the call fails, length is 0, so the text is empty and the numeric form is returned.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return utf8Text(text);
}

}  // namespace zova::platform
