// The argument recorder (record_args.exe, built beside the test program)
// copied to where a test wants a program to be found.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.h"

namespace zova::platform::windows_test {

inline std::filesystem::path recorderProgram() {
  wchar_t self[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, length)).parent_path() / L"record_args.exe";
}

// Copies the recorder to `at`, making the folders on the way.
inline void installRecorder(const std::filesystem::path& at) {
  std::filesystem::create_directories(at.parent_path());
  std::filesystem::copy_file(recorderProgram(), at, std::filesystem::copy_options::overwrite_existing);
}

// The arguments the recorder at `program` was given, one a line; waits for
// a detached start.
inline std::optional<std::string> recordedArguments(const std::filesystem::path& program) {
  return testing::waitForFile(std::filesystem::path(program.native() + L".args"));
}

}  // namespace zova::platform::windows_test
