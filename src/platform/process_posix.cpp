#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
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

// One record on the report pipe: an exec failure's errno, or the wait
// status of a program that ended while it was watched. Small enough to be
// written at once.
struct Report {
  enum Kind : int { kNone, kExecFailed, kEnded } kind = kNone;
  int value = 0;
};

void writeReport(int reportFd, Report report) {
  ssize_t ignored = ::write(reportFd, &report, sizeof report);
  (void)ignored;
}

// Writes errno to the report pipe and ends the child without running any of
// the parent's exit handlers.
[[noreturn]] void reportAndExit(int reportFd) {
  writeReport(reportFd, {Report::kExecFailed, errno});
  ::_exit(127);
}

// Reads the report pipe to its end and gives the first record: an exec
// failure is written before the watcher sees that program end.
Report readStartReport(int fd) {
  Report first;
  Report record;
  std::size_t got = 0;
  while (true) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&record) + got, sizeof record - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got < sizeof record) continue;
    if (first.kind == Report::kNone) first = record;
    got = 0;
  }
  return first;
}

// The exit status of a wait status: 128 + the signal number when killed.
int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return 128 + (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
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
  int execError;                   // errno the child reported, 0 when its exec succeeded
  std::optional<int> endedStatus;  // wait status of a watched program that ended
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
  Report got = readStartReport(report[0]);
  ::close(report[0]);
  Started started{pid, 0, std::nullopt};
  if (got.kind == Report::kExecFailed) started.execError = got.value;
  if (got.kind == Report::kEnded) started.endedStatus = got.value;
  return started;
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
  auto watched = startWatched(program, args, std::chrono::milliseconds(0));
  if (!watched) return fail(watched.error());
  return {};
}

Result<std::optional<int>> startWatched(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds watch) {
  Argv argv(program, args);
  constexpr std::chrono::milliseconds kStep(20);
  const long steps = static_cast<long>(watch / kStep);
  const timespec pause{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kStep).count()};
  // Double fork: the middle child starts a new session, forks the program,
  // watches it for a while and exits, so the program is adopted by init and
  // never becomes our zombie. waitpid and nanosleep are async-signal-safe.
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
    for (long step = 0; step < steps; ++step) {
      int status = 0;
      if (::waitpid(grandchild, &status, WNOHANG) == grandchild) {
        writeReport(reportFd, {Report::kEnded, status});
        return;
      }
      ::nanosleep(&pause, nullptr);
    }
  });
  if (!started) return fail(started.error());
  waitForChild(started->pid);
  if (started->execError != 0) return fail(startError(program, started->execError));
  if (!started->endedStatus) return std::optional<int>();
  return std::optional<int>(exitStatus(*started->endedStatus));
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
  return exitStatus(status);
}

}  // namespace zova::platform
