#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace zova::platform {
namespace {

std::string pathText(const std::filesystem::path& p) { return utf8Text(p.native()); }

Error startError(const std::filesystem::path& program, const std::string& why) {
  return Error("exec " + pathText(program) + ": " + why);
}

bool isRegularFile(const std::filesystem::path& p) {
  DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Only programs the system starts itself: a ".bat" or ".cmd" file would be
// run through the command interpreter.
bool isProgramName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ending(name.substr(name.size() - 4));
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".exe" || ending == ".com";
}

// Starts the program with no handle inherited (the store file and its lock,
// the listener stay ours) and no console window.
Result<HANDLE> start(const std::filesystem::path& program, const std::vector<std::string>& args, DWORD flags) {
  auto line = commandLine(pathText(program), args);
  if (!line) return fail(startError(program, "argument not representable on a command line"));
  std::wstring wideLine = wideText(*line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The program is named exactly: the system does not search for it.
  if (!::CreateProcessW(program.c_str(), wideLine.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &info)) {
    return fail(startError(program, windowsErrorText(::GetLastError())));
  }
  ::CloseHandle(info.hThread);
  return info.hProcess;
}

}  // namespace

std::optional<std::filesystem::path> findOnPath(std::string_view name) {
  auto path = environmentValue("PATH");
  if (!path || name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  std::string file(name);
  if (!isProgramName(file)) file += ".exe";
  std::wstring wideFile = wideText(file);
  std::string_view rest = *path;
  while (true) {
    auto semicolon = rest.find(';');
    std::string entry(rest.substr(0, semicolon));
    // An entry may be quoted when it holds a semicolon of its own.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
    std::filesystem::path dir(wideText(entry));
    // "C:foo" and "\foo" are relative too: only a drive and a root, or a
    // share, make a folder absolute.
    if (!dir.empty() && dir.is_absolute()) {
      auto candidate = dir / wideFile;
      if (isRegularFile(candidate)) return candidate;
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

Status startDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // No console of ours reaches it, and the handle to it is let go at once:
  // Windows keeps no zombie for a process nobody waits for.
  auto process = start(program, args, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
  if (!process) return fail(process.error());
  ::CloseHandle(*process);
  return {};
}

Result<std::optional<int>> startWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds watch) {
  auto process = start(program, args, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
  if (!process) return fail(process.error());
  auto millis = std::clamp<std::chrono::milliseconds::rep>(watch.count(), 0, INFINITE - 1);
  std::optional<int> status;
  DWORD code = 0;
  if (::WaitForSingleObject(*process, static_cast<DWORD>(millis)) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(*process, &code)) {
    status = static_cast<int>(code);
  }
  ::CloseHandle(*process);
  return status;
}

Result<int> runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto process = start(program, args, CREATE_NO_WINDOW);
  if (!process) return fail(process.error());
  DWORD code = 0;
  bool ok = ::WaitForSingleObject(*process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(*process, &code);
  DWORD err = ::GetLastError();
  ::CloseHandle(*process);
  if (!ok) return fail("wait " + pathText(program) + ": " + windowsErrorText(err));
  return static_cast<int>(code);
}

}  // namespace zova::platform
