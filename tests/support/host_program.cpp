/*
 * Runs a program on the build machine and returns its standard output. On POSIX it quotes the
 * arguments for the shell, reads popen's output to the end, and fails on a non-zero close status.
 * On Windows it starts /bin/sh with a recorder script, then polls every 20 ms for the status file
 * until the deadline, reading output and status from the shared scratch folder. HostScratchFolder
 * gives a unique folder known by both its host path and its local path, and removes it on
 * destruction.
 */
#include "support/host_program.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include "platform/command_line.h"
#include "platform/wide_text.h"
#else
#include <stdlib.h>
#endif

#include "support/scratch.h"

namespace zova::testing {
namespace {

#if defined(_WIN32)

std::string randomName() {
  std::random_device random;
  char name[32];
  // Two random 32-bit words give 16 hex digits, keeping concurrent runs apart.
  std::snprintf(name, sizeof name, "zova-host-%08x%08x", random(), random());
  return name;
}

// Wine shows the build machine's root as drive Z:.
std::filesystem::path localPath(const std::string& hostPath) { return std::filesystem::path("Z:" + hostPath); }

// The shell writes the output, then the exit status under a temporary name
// renamed into place, so a status file that exists is complete.
constexpr const char* kRecorder = "o=$0; \"$@\" > \"$o.out\"; echo $? > \"$o.tmp\"; mv \"$o.tmp\" \"$o.status\"";

Result<std::string> runRecorded(const std::vector<std::string>& argv, double seconds) {
  std::string base = std::string(ZOVA_TEST_HOST_SCRATCH) + "/" + randomName();
  std::filesystem::create_directories(localPath(ZOVA_TEST_HOST_SCRATCH));
  // The script takes base as $0 and the program's arguments as "$@".
  std::vector<std::string> args = {"-c", kRecorder, base};
  args.insert(args.end(), argv.begin(), argv.end());
  auto line = platform::commandLine("/bin/sh", args);
  if (!line) return fail("cannot pass the arguments of " + argv.front());
  std::wstring command = platform::wideText(*line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return fail("cannot start " + argv.front());
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::filesystem::path status = localPath(base + ".status"), output = localPath(base + ".out");
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > until) return fail(argv.front() + " did not finish in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto code = readFile(status);
  auto printed = readFile(output);
  std::error_code ec;
  std::filesystem::remove(status, ec);
  std::filesystem::remove(output, ec);
  // The status file holds text such as "0\n". An unreadable status file shows as "?".
  if (!code || std::stoi(*code) != 0) return fail(argv.front() + " failed with status " + code.value_or("?"));
  return printed.value_or("");
}

#else

std::string shellQuoted(const std::string& arg) {
  std::string out = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Result<std::string> runRecorded(const std::vector<std::string>& argv, double) {
  std::string command;
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + shellQuoted(arg);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return fail("cannot start " + argv.front());
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  // pclose gives the wait status, so a signal also counts as failure. On POSIX the seconds limit
  // is not applied.
  int status = ::pclose(pipe);
  if (status != 0) return fail(argv.front() + " failed with status " + std::to_string(status));
  return out;
}

#endif

}  // namespace

Result<std::string> hostProgramOutput(const std::vector<std::string>& argv, double seconds) {
  return runRecorded(argv, seconds);
}

#if defined(_WIN32)
HostScratchFolder::HostScratchFolder() : host_(std::string(ZOVA_TEST_HOST_SCRATCH) + "/" + randomName()) {
  local_ = localPath(host_);
  std::filesystem::create_directories(local_);
}
#else
HostScratchFolder::HostScratchFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zova-host-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in tmpl's buffer, which then names the folder that was created.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  local_ = tmpl;
  host_ = tmpl;
}
#endif

HostScratchFolder::~HostScratchFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(local_, ec);
}

}  // namespace zova::testing
