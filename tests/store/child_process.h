// This test program run again as a child process that plays one role: a
// writer to kill in the middle of its commits, a second opener of a locked
// file. Windows has no fork, so on every system the child is the program
// started anew, and the role is named in its environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace zova::store::testing {

// Makes a role available to children: declared as a static object in the
// test file, e.g. `const ChildRole kWriter("writer", &writeForever);`. The
// function gets the arguments given to ChildProcess::start and returns the
// child's exit code.
class ChildRole {
 public:
  using Play = int (*)(const std::vector<std::string>& args);
  ChildRole(const std::string& name, Play play);
};

// How a child ended: killed, or exited by itself with a code.
struct ChildEnd {
  bool killed = false;
  int exitCode = -1;
};

class ChildProcess {
 public:
  // Starts this program again to play `role` with `args`, within the test
  // that is running now. Call from the test's own thread.
  static Result<ChildProcess> start(const std::string& role, const std::vector<std::string>& args);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills a child that still runs

  // Waits until the child ends.
  ChildEnd wait();
  // Kills the child at once (SIGKILL, TerminateProcess) and waits for it;
  // a child that had already ended reports its own exit.
  ChildEnd kill();

 private:
  explicit ChildProcess(std::intptr_t process) : process_(process) {}
  std::intptr_t process_;  // the pid, or the process handle on Windows; -1 once reaped
};

}  // namespace zova::store::testing
