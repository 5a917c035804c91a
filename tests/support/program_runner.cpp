#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace zova::testing {
namespace {

std::atomic<int> startCount{0};

// The shell text that records the browser's first argument where
// waitForWindow reads it, written whole by a rename.
std::string recordArgument(const std::filesystem::path& file) {
  return "printf '%s' \"$1\" > '" + file.string() + ".tmp' && /bin/mv '" + file.string() + ".tmp' '" + file.string() +
         "'";
}

// A new pseudo-terminal: its controlling side, and the path of the side the
// program gets as standard error.
std::pair<int, std::string> openTerminal() {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) throw std::runtime_error("no pseudo-terminal");
  const char* name = ::ptsname(fd);
  if (!name) throw std::runtime_error("no pseudo-terminal name");
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return {fd, name};
}

}  // namespace

ProgramHome::ProgramHome(Browser browser) {
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::create_directory(dir / "home");
  if (browser == Browser::Edge) addBrowser("microsoft-edge", "", true);
  if (browser != Browser::None) addBrowser("xdg-open", "", true);
}

void ProgramHome::addBrowser(const std::string& name, const std::string& then, bool records) {
  std::string script = records ? recordArgument(browserArgument()) + "\n" : "";
  writeScript(dir / "bin" / name, script + then);
}

Program::Program(const ProgramHome& home, ErrorStream errors) : home_(home) {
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
  // ZOVA_TEST_PROGRAM runs a test against another build of the program.
  const char* other = std::getenv("ZOVA_TEST_PROGRAM");
  std::string program = other != nullptr ? other : ZOVA_PROGRAM_PATH;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string terminalPath;
  if (errors == ErrorStream::Terminal) {
    std::tie(terminal_, terminalPath) = openTerminal();
    posix_spawn_file_actions_addopen(&actions, 2, terminalPath.c_str(), O_RDWR | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

Program::~Program() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) ::close(terminal_);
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

std::string Program::terminalOutput(const std::string& wanted, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (terminal_ >= 0 && terminalText_.find(wanted) == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(terminal_, buf, sizeof buf);
    if (n > 0) terminalText_.append(buf, static_cast<std::size_t>(n));
    if (n <= 0 && errno != EAGAIN && errno != EINTR) break;  // EIO: every writer has gone
  }
  return terminalText_;
}

}  // namespace zova::testing
