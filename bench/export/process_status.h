// Reading this process's memory figures for the export benchmarks.
#pragma once

#include <fstream>
#include <string>

namespace zova::bench {

// A line "<name>: <n> kB" of /proc/self/status, in MB; -1 when missing.
inline double statusMB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024;
  }
  return -1;
}

}  // namespace zova::bench
