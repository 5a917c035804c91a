#include <windows.h>

#include <array>
#include <string_view>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "platform/window.h"
#include "platform/windows_error.h"

namespace zova::platform {
namespace {

// The folders Edge installs under, in the order they are tried: the
// machine-wide installs first, then the one of this user.
constexpr std::array<const char*, 3> kProgramFolders = {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"};

// The system's own folder, never a search path: a rundll32.exe put in
// the current folder or early on PATH is never started.
std::optional<std::filesystem::path> systemProgram(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(folder, length)) / name;
}

}  // namespace

Status openWindow(const std::string& url) {
  for (const char* variable : kProgramFolders) {
    auto folder = environmentValue(variable);
    // A missing, empty or relative value would name the current folder.
    if (!folder || folder->empty()) continue;
    std::filesystem::path base(wideText(*folder));
    if (!base.is_absolute()) continue;
    auto edge = base / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    if (::GetFileAttributesW(edge.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (startDetached(edge, {"--app=" + url})) return {};
  }
  auto opener = systemProgram(L"rundll32.exe");
  if (!opener) return fail("GetSystemDirectory: " + windowsErrorText(::GetLastError()));
  // Opens the address in the user's default browser.
  return startDetached(*opener, {"url.dll,FileProtocolHandler", url});
}

}  // namespace zova::platform
