#include "support/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace zova::testing {
namespace {

std::atomic<int> startCount{0};

}  // namespace

ProgramHome::ProgramHome(Browser browser) {
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::create_directory(dir / "home");
  std::string record = "printf '%s' \"$1\" > '" + browserArgument().string() + ".tmp' && /bin/mv '" +
                       browserArgument().string() + ".tmp' '" + browserArgument().string() + "'";
  if (browser == Browser::Edge) writeScript(dir / "bin" / "microsoft-edge", record);
  if (browser != Browser::None) writeScript(dir / "bin" / "xdg-open", record);
}

Program::Program(const ProgramHome& home) : home_(home) {
  std::filesystem::remove(home.browserArgument());
  stderrFile_ = home.dir / ("stderr-" + std::to_string(startCount.fetch_add(1)));
  std::vector<std::string> env = {
      "HOME=" + (home.dir / "home").string(),
      "XDG_CONFIG_HOME=" + home.config().string(),
      "PATH=" + (home.dir / "bin").string(),
  };
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = ZOVA_PROGRAM_PATH;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

Program::~Program() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Program::waitForWindow(std::chrono::seconds timeout) {
  auto arg = waitForFile(home_.browserArgument(), static_cast<double>(timeout.count()));
  if (!arg || arg->empty()) return false;
  browserArgument = *arg;
  // "[--app=]http://127.0.0.1:<port>/#<token>"
  auto at = arg->find("http://");
  auto slash = arg->find("/#", at);
  if (at == std::string::npos || slash == std::string::npos) return false;
  host = arg->substr(at + 7, slash - at - 7);
  token = arg->substr(slash + 2);
  port = std::stoi(host.substr(host.find(':') + 1));
  return true;
}

std::optional<int> Program::waitForExit(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string Program::standardError() const { return readFile(stderrFile_).value_or(""); }

}  // namespace zova::testing
