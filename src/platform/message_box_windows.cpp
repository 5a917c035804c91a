#include <windows.h>

#include <string>

#include "platform/message_box.h"
#include "platform/wide_text.h"

namespace zova::platform {
namespace {

// A program of the window kind has no standard error unless it was started
// with one (from a console, or with its streams redirected).
void writeStandardErrorLine(std::string_view caption, std::string_view text) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  std::string line;
  line.append(caption).append(": ").append(text).push_back('\n');
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode)) {
    // A console shows UTF-16 written as such whatever its code page.
    std::wstring wide = wideText(line);
    DWORD written = 0;
    ::WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void showError(std::string_view caption, std::string_view text) {
  writeStandardErrorLine(caption, text);
  showErrorDialog(caption, text);
}

void showErrorDialog(std::string_view caption, std::string_view text) {
  // No owner window; 0x10: the OK button and the error icon. Returns when
  // the user has dismissed it.
  ::MessageBoxW(nullptr, wideText(text).c_str(), wideText(caption).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace zova::platform
