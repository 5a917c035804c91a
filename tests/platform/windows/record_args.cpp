// A stand-in for a program the platform starts on Windows (a browser, a
// dialog): writes each argument it was given, as the C runtime split its
// command line, in UTF-8 on a line of its own to "<its own path>.args", then
// exits with the status given as "--exit=<n>" (0 without one).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string lines;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"--exit=", 7) == 0) status = static_cast<int>(std::wcstol(argv[i] + 7, nullptr, 10));
    lines += utf8(argv[i]) + "\n";
  }
  wchar_t self[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 100;
  // Written under another name and renamed, so a reader never sees half.
  std::wstring done = std::wstring(self, length) + L".args";
  std::wstring partial = done + L".part";
  FILE* out = ::_wfopen(partial.c_str(), L"wb");
  if (out == nullptr) return 101;
  std::fwrite(lines.data(), 1, lines.size(), out);
  std::fclose(out);
  if (!::MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return 102;
  return status;
}
