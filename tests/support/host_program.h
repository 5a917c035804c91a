// Runs a program of the machine the tests are built on (python3 and its
// reference scripts) and gives what it printed on standard output.
//
// Under Wine a Windows test can start a Linux program but cannot wait for
// it, so there the program's output and exit status go to files in a folder
// of the build machine, and the test waits for the status file to appear.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace zova::testing {

// Standard output of `argv` (argv[0] an absolute path); fails when it cannot
// start, exits non-zero, or (Windows) has not finished within `seconds`.
Result<std::string> hostProgramOutput(const std::vector<std::string>& argv, double seconds = 120);

// A fresh folder that both the test and a host program can read and write,
// removed afterwards: the system's temporary folder on Linux, a folder under
// the build tree on Windows (the host program sees it by its Linux path).
class HostScratchFolder {
 public:
  HostScratchFolder();
  ~HostScratchFolder();
  HostScratchFolder(const HostScratchFolder&) = delete;
  HostScratchFolder& operator=(const HostScratchFolder&) = delete;

  // The path a test opens a file by.
  std::filesystem::path local(const std::string& name) const { return local_ / name; }
  // The path a host program is given for the same file.
  std::string host(const std::string& name) const { return host_ + "/" + name; }

 private:
  std::filesystem::path local_;
  std::string host_;
};

}  // namespace zova::testing
