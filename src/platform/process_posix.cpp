#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/environment.h"

namespace zova::platform {
namespace {

Error startError(const std::filesystem::path& program, int err) {
  return Error("exec " + program.string() + ": " + std::generic_category().message(err));
}

bool isExecutableFile(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// argv for execv, built before forking: the child may only make
// async-signal-safe calls.
struct Argv {
  std::vector<std::string> strings;
  std::vector<char*> pointers;

  Argv(const std::filesystem::path& program, const std::vector<std::string>& args) {
    strings.reserve(args.size() + 1);
    strings.push_back(program.string());
    strings.insert(strings.end(), args.begin(), args.end());
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// Writes errno to the report pipe and ends the child without running any of
// the parent's exit handlers.
[[noreturn]] void reportAndExit(int reportFd) {
  int err = errno;
  ssize_t ignored = ::write(reportFd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Reads the errno a child reported before its exec failed; 0 when the pipe
// closed without a report (exec succeeded).
int readStartReport(int fd) {
  int err = 0;
  std::size_t got = 0;
  while (got < sizeof err) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof err ? err : 0;
}

// The started program must not keep our store file (and its lock) or our
// listener open after we end: every descriptor above the standard three is
// closed on exec.
void closeInheritedFiles() { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

// A window program started in the background gets no terminal streams.
void detachStandardStreams() {
  int devnull = ::open("/dev/null", O_RDWR);
  if (devnull < 0) return;
  ::dup2(devnull, STDIN_FILENO);
  ::dup2(devnull, STDOUT_FILENO);
  ::dup2(devnull, STDERR_FILENO);
  if (devnull > STDERR_FILENO) ::close(devnull);
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

struct Started {
  pid_t pid;
  int execError;  // errno the child reported, 0 when its exec succeeded
};

// Forks a child that runs `body(reportFd)` and then exits. The report pipe
// is closed on exec, so reading it to its end tells whether the program the
// child (or its own child) executes has started.
template <class Body>
Result<Started> forkReporting(const std::filesystem::path& program, Body body) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(startError(program, errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(startError(program, err));
  }
  if (pid == 0) {
    ::close(report[0]);
    body(report[1]);
    ::_exit(0);
  }
  ::close(report[1]);
  int err = readStartReport(report[0]);
  ::close(report[0]);
  return Started{pid, err};
}

}  // namespace

std::optional<std::filesystem::path> findOnPath(std::string_view name) {
  auto path = environmentValue("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    auto colon = rest.find(':');
    std::filesystem::path dir(rest.substr(0, colon));
    if (!dir.empty() && dir.is_absolute()) {
      auto candidate = dir / name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Status startDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  Argv argv(program, args);
  // Double fork: the middle child starts a new session, forks the program and
  // exits at once, so the program is adopted by init and never becomes our
  // zombie.
  auto started = forkReporting(program, [&](int reportFd) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) reportAndExit(reportFd);
    if (grandchild == 0) {
      detachStandardStreams();
      closeInheritedFiles();
      ::execv(argv.pointers[0], argv.pointers.data());
      reportAndExit(reportFd);
    }
  });
  if (!started) return fail(started.error());
  waitForChild(started->pid);
  if (started->execError != 0) return fail(startError(program, started->execError));
  return {};
}

Result<int> runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  Argv argv(program, args);
  auto started = forkReporting(program, [&](int reportFd) {
    closeInheritedFiles();
    ::execv(argv.pointers[0], argv.pointers.data());
    reportAndExit(reportFd);
  });
  if (!started) return fail(started.error());
  int status = waitForChild(started->pid);
  if (started->execError != 0) return fail(startError(program, started->execError));
  if (status < 0) return fail("wait " + program.string() + ": " + std::strerror(errno));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace zova::platform
