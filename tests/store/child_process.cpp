// Starting this program again as a child, and playing the child's role.
// The environment variable names the role and its arguments, separated by
// the unit separator character; a test environment reads it before any
// test runs and plays the role instead.
#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

// Declared for posix_spawn below, which hands this environment to the child, including the role
// variable set at that moment.
extern char** environ;
#endif

namespace zova::store::testing {
namespace {

// Holds the request: the role name, then each argument, joined by kSeparator.
constexpr const char* kRoleVariable = "ZOVA_STORE_TEST_CHILD";
constexpr char kSeparator = '\x1f';

// A function-local static, so ChildRole objects built during static initialization in other files
// find the map ready, whatever order those files initialize in.
std::map<std::string, ChildRole::Play>& roles() {
  static std::map<std::string, ChildRole::Play> all;
  return all;
}

// Always yields at least one part and keeps empty ones: "" gives {""}, and "writer\x1fa\x1f" gives
// {"writer", "a", ""}.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == kSeparator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string currentTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Gives "Suite.Name" of the running test, or "*" outside any test; spawn passes it as the
  // child's --gtest_filter.
  return info == nullptr ? std::string("*") : std::string(info->test_suite_name()) + "." + info->name();
}

#ifdef _WIN32
std::wstring wide(const std::string& text) {
  // The first call only measures the output. A failed conversion gives 0, so the result is then
  // empty.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::string> roleRequest() {
  std::wstring name = wide(kRoleVariable);
  // With no buffer, the call returns the size needed including the terminator, or 0 when the
  // variable is absent. The second call returns the count without the terminator, so the resize
  // drops it.
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), n));
  return utf8(value);
}

// TerminateProcess gives a killed child this exit code, and reap reads it as killed. A child that
// exits with this code by itself therefore also reads as killed.
constexpr UINT kKilledCode = 0xDEAD;

Result<std::intptr_t> spawn(const std::string& request) {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size may mean the path was cut. The buffer then doubles (260,
    // 520, ...) until the path fits with room to spare.
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return fail(Error("GetModuleFileNameW failed"));
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  // Passed through data() because CreateProcessW may write into its command line buffer.
  std::wstring command = L"\"" + exe + L"\" --gtest_filter=" + wide(currentTest());
  // Children inherit the variable; the tests start them from one thread.
  std::wstring name = wide(kRoleVariable);
  SetEnvironmentVariableW(name.c_str(), wide(request).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  BOOL started =
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  // Read before SetEnvironmentVariableW can overwrite the last error.
  DWORD code = GetLastError();
  // Cleared whether or not the start worked, so this process and later children do not carry the
  // request.
  SetEnvironmentVariableW(name.c_str(), nullptr);
  if (!started) return fail(Error("CreateProcessW failed with " + std::to_string(code)));
  // Only the process handle is kept; it stays open until reap closes it.
  CloseHandle(child.hThread);
  return reinterpret_cast<std::intptr_t>(child.hProcess);
}

ChildEnd reap(std::intptr_t process) {
  auto handle = reinterpret_cast<HANDLE>(process);
  WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  CloseHandle(handle);
  return {code == kKilledCode, static_cast<int>(code)};
}

void terminate(std::intptr_t process) { TerminateProcess(reinterpret_cast<HANDLE>(process), kKilledCode); }
#else
std::optional<std::string> roleRequest() {
  const char* value = std::getenv(kRoleVariable);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::intptr_t> spawn(const std::string& request) {
  std::error_code ec;
  // This Linux path names the running executable; failing to read it fails the start.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return fail(Error("this program's path: " + ec.message()));
  std::string filter = "--gtest_filter=" + currentTest();
  char* argv[] = {exe.data(), filter.data(), nullptr};
  // Children inherit the variable; the tests start them from one thread.
  setenv(kRoleVariable, request.c_str(), 1);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno. environ carries the request set
  // just above.
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
  unsetenv(kRoleVariable);
  if (rc != 0) return fail(Error("posix_spawn failed with " + std::to_string(rc)));
  return static_cast<std::intptr_t>(pid);
}

ChildEnd reap(std::intptr_t process) {
  int status = 0;
  // Retries when a signal interrupts the wait. Any other error gives the default ChildEnd: not
  // killed, code -1.
  while (waitpid(static_cast<pid_t>(process), &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  // A death by signal counts as killed with code -1. A status that is neither a signal nor an exit
  // gives code -1.
  if (WIFSIGNALED(status)) return {true, -1};
  return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void terminate(std::intptr_t process) { ::kill(static_cast<pid_t>(process), SIGKILL); }
#endif

// Plays the role this process was started for, if any, and ends it.
class RolePlayer : public ::testing::Environment {
 public:
  // Runs before any test. A process started without the variable returns here and runs its tests
  // normally.
  void SetUp() override {
    auto request = roleRequest();
    if (!request) return;
    auto parts = split(*request);
    auto found = roles().find(parts.front());
    int code = 99;  // no such role
    // The role gets every part after the name; an unknown name leaves exit code 99.
    if (found != roles().end()) code = found->second(std::vector<std::string>(parts.begin() + 1, parts.end()));
    // std::_Exit skips stdio flushing, static destructors and the rest of the test run, so every
    // stream is flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
  }
};

// Registered during static initialization, so it is in place before the tests run; Google Test
// takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kRolePlayer = ::testing::AddGlobalTestEnvironment(new RolePlayer);

}  // namespace

// A second role under the same name replaces the first.
ChildRole::ChildRole(const std::string& name, Play play) { roles()[name] = play; }

Result<ChildProcess> ChildProcess::start(const std::string& role, const std::vector<std::string>& args) {
  std::string request = role;
  // Role "writer" with args {"a", "b"} gives "writer\x1fa\x1fb". An argument that holds the
  // separator splits into more arguments in the child.
  for (const auto& a : args) request += kSeparator + a;
  auto process = spawn(request);
  if (!process) return fail(process.error());
  return ChildProcess(*process);
}

// The moved-from object holds -1, so its destructor and wait do nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : process_(std::exchange(other.process_, -1)) {}

ChildProcess::~ChildProcess() {
  if (process_ != -1) kill();
}

ChildEnd ChildProcess::wait() {
  if (process_ == -1) return {};
  // process_ becomes -1 before reap, so the handle or pid is waited on and released only once.
  return reap(std::exchange(process_, -1));
}

ChildEnd ChildProcess::kill() {
  if (process_ == -1) return {};
  // Terminating a child that has already ended changes nothing, so wait then reports the child's
  // own exit.
  terminate(process_);
  return wait();
}

}  // namespace zova::store::testing
