/*
 * Starts the program under test as a child process with posix_spawn, inside a ProgramHome. The
 * home's scratch folder holds its HOME, its configuration folder and a bin folder of shell-script
 * browsers; under Wine it also holds a copied prefix with a fake Edge executable. The fake browser
 * records the argument it was started with, and waitForWindow waits for that record and splits it
 * into host, port and token. Program reaps its child in waitForExit or kills it in the destructor.
 * Standard error goes to a file for each start or to a pseudo-terminal that terminalOutput drains.
 * A Program keeps a reference to its home, so the home must outlive it.
 */
#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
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

// Counts Program starts in this process, so each gets its own stderr file, e.g. stderr-0, then
// stderr-1.
std::atomic<int> startCount{0};

// The shell text that records the browser's first argument where
// waitForWindow reads it, written whole by a rename.
std::string recordArgument(const std::filesystem::path& file) {
  // Writing to a ".tmp" name and renaming it means a reader polling for the file never sees a
  // half-written argument.
  return "printf '%s' \"$1\" > '" + file.string() + ".tmp' && /bin/mv '" + file.string() + ".tmp' '" + file.string() +
         "'";
}

// A new pseudo-terminal: its controlling side, and the path of the side the
// program gets as standard error.
std::pair<int, std::string> openTerminal() {
  // The controlling side does not become the test's controlling terminal and is closed on exec. It
  // is set non-blocking so terminalOutput's reads return EAGAIN instead of stalling.
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) throw std::runtime_error("no pseudo-terminal");
  const char* name = ::ptsname(fd);
  if (!name) throw std::runtime_error("no pseudo-terminal name");
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return {fd, name};
}

// Runs a Wine tool of the home's prefix (wineserver -p, -k) and waits for
// it; its output goes nowhere, so no pipe of the test stays open behind it.
void runWineTool(const std::filesystem::path& prefix, const std::string& option) {
  std::string command =
      "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all wineserver " + option + " </dev/null >/dev/null 2>&1";
  // A failing "-k" is ignored, so the destructor, which runs it, never throws from here; a failure
  // with any other option throws.
  if (std::system(command.c_str()) != 0 && option != "-k") throw std::runtime_error("cannot run: " + command);
}

}  // namespace

// Both variables must be set, and the program, the argument recorder and the server certificate
// must exist in the build folder. Otherwise the error text names what is absent.
std::expected<WindowsBuild, std::string> windowsBuild() {
  const char* folder = std::getenv("ZOVA_WINDOWS_BUILD");
  if (folder == nullptr || *folder == '\0') {
    return std::unexpected("no Windows build to test (ZOVA_WINDOWS_BUILD names its build folder)");
  }
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || !std::filesystem::is_directory(prefix)) {
    return std::unexpected("no Wine prefix to copy (WINEPREFIX names a prepared one)");
  }
  std::filesystem::path build(folder);
  WindowsBuild windows{build / "zova-hoadon.exe", build / "tests" / "platform" / "record_args.exe", build / "testcerts",
                       prefix};
  for (const auto& needed : {windows.program, windows.recorder, windows.certs / "server.pem"}) {
    if (!std::filesystem::exists(needed)) return std::unexpected("the Windows build has no " + needed.string());
  }
  return windows;
}

ProgramHome::ProgramHome(const WindowsBuild& build, Browser browser) : windows(build) {
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::create_directory(dir / "home");
  // A prefix of its own: the program's data folder lies in its profile, and
  // ending its server ends every process started in it.
  std::filesystem::copy(build.prefix, dir / "wine-prefix",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  runWineTool(dir / "wine-prefix", "-p");
  if (browser == Browser::Edge) addEdge(driveC() / "Program Files (x86)");
  // Under Wine, DefaultOnly installs only a recording xdg-open and no fake Edge.
  if (browser == Browser::DefaultOnly) addBrowser("xdg-open", "", true);
  // The host's own would open a real browser.
  if (browser == Browser::None) addBrowser("xdg-open", "exit 3", false);
}

ProgramHome::~ProgramHome() {
  // Only a Wine home has a prefix server to end.
  if (windows) runWineTool(dir / "wine-prefix", "-k");
}

void ProgramHome::addEdge(const std::filesystem::path& programFolder) {
  auto edge = programFolder / "Microsoft" / "Edge" / "Application" / "msedge.exe";
  std::filesystem::create_directories(edge.parent_path());
  // The recorder is copied as msedge.exe, overwriting any earlier copy. The argument record moves
  // to the exe's path plus ".args", e.g. ".../msedge.exe.args", which browserArgument then
  // returns.
  std::filesystem::copy_file(windows->recorder, edge, std::filesystem::copy_options::overwrite_existing);
  browserRecord_ = edge.string() + ".args";
}

std::filesystem::path ProgramHome::profile() const {
  // Wine names the profile after the host's user.
  const passwd* user = ::getpwuid(::getuid());
  // Without a password entry the name is empty, and the path is drive_c/users itself.
  return driveC() / "users" / (user != nullptr ? user->pw_name : "");
}

std::filesystem::path ProgramHome::dataFolder() const {
  // Under Wine the data sits in the profile's AppData/Roaming, natively in config(); both end in
  // Quillmar/HoaDon.
  return (windows ? profile() / "AppData" / "Roaming" : config()) / "Quillmar" / "HoaDon";
}

ProgramHome::ProgramHome(Browser browser) {
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::create_directory(dir / "home");
  // Natively, PATH holds only dir/bin. None therefore leaves no browser to find, DefaultOnly gives
  // only a recording xdg-open, and Edge adds a recording microsoft-edge as well.
  if (browser == Browser::Edge) addBrowser("microsoft-edge", "", true);
  if (browser != Browser::None) addBrowser("xdg-open", "", true);
}

void ProgramHome::addBrowser(const std::string& name, const std::string& then, bool records) {
  // With records false the script is only `then`, e.g. "exit 3" for a browser that fails.
  std::string script = records ? recordArgument(browserArgument()) + "\n" : "";
  writeScript(dir / "bin" / name, script + then);
}

Program::Program(const ProgramHome& home, ErrorStream errors) : home_(home) {
  // Removing the record first keeps waitForWindow from reading what an earlier start in the same
  // home wrote.
  std::filesystem::remove(home.browserArgument());
  stderrFile_ = home.dir / ("stderr-" + std::to_string(startCount.fetch_add(1)));
  // The environment is built from scratch: only these variables, plus the Wine and sanitizer ones
  // added below, reach the program. env[2] is PATH.
  std::vector<std::string> env = {
      "HOME=" + (home.dir / "home").string(),
      "XDG_CONFIG_HOME=" + home.config().string(),
      "PATH=" + (home.dir / "bin").string(),
  };
  if (home.windows) {
    // Wine itself is found on the system's path, after the fake browsers.
    env[2] += ":/usr/bin:/bin";
    env.push_back("WINEPREFIX=" + (home.dir / "wine-prefix").string());
    env.push_back("WINEDEBUG=-all");
  }
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // ZOVA_TEST_PROGRAM runs a test against another build of the program.
  const char* other = std::getenv("ZOVA_TEST_PROGRAM");
  std::string program = other != nullptr ? other : ZOVA_PROGRAM_PATH;
  std::vector<std::string> args = {program};
  if (home.windows) args = {"/usr/bin/wine", home.windows->program.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is discarded; only standard error is kept.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string terminalPath;
  if (errors == ErrorStream::Terminal) {
    std::tie(terminal_, terminalPath) = openTerminal();
    posix_spawn_file_actions_addopen(&actions, 2, terminalPath.c_str(), O_RDWR | O_NOCTTY, 0);
  } else {
    // Each start creates or truncates its own file, named with startCount.
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a full path: the
  // program itself natively, /usr/bin/wine under Wine.
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);
}

Program::~Program() {
  // Only a child not yet reaped by waitForExit is killed, and it is then waited for so it leaves
  // no zombie.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) ::close(terminal_);
}

bool Program::waitForWindow(std::chrono::seconds timeout) {
  auto arg = waitForFile(home_.browserArgument(), static_cast<double>(timeout.count()));
  if (!arg || arg->empty()) return false;
  // The fake Edge ends each argument with a line end.
  if (home_.windows && arg->ends_with('\n')) arg->pop_back();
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
  // Polls with WNOHANG every 10 ms until the deadline. Once the status is stored, later calls
  // return it at once.
  while (!status_) {
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

// Empty when the file cannot be read, e.g. under ErrorStream::Terminal, which never creates it.
std::string Program::standardError() const { return readFile(stderrFile_).value_or(""); }

std::string Program::terminalOutput(const std::string& wanted, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // Text read so far accumulates in terminalText_ across calls, so a later call also finds what an
  // earlier one read. Without a terminal the call returns at once.
  while (terminal_ >= 0 && terminalText_.find(wanted) == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    pollfd p{terminal_, POLLIN, 0};
    // Polls in 50 ms steps so the deadline is checked even while nothing arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(terminal_, buf, sizeof buf);
    if (n > 0) terminalText_.append(buf, static_cast<std::size_t>(n));
    if (n <= 0 && errno != EAGAIN && errno != EINTR) break;  // EIO: every writer has gone
  }
  return terminalText_;
}

}  // namespace zova::testing
