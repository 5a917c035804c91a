// Starts the real zova-hoadon binary with a private HOME, configuration
// folder and PATH, and learns its address and page token from the fake
// browser that the program starts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.h"

namespace zova::testing {

enum class Browser { Edge, DefaultOnly, None };

// The folders one or more program starts share (as one user's would).
class ProgramHome {
 public:
  explicit ProgramHome(Browser browser = Browser::Edge);

  std::filesystem::path config() const { return dir / "config"; }
  std::filesystem::path dataFolder() const { return config() / "Quillmar" / "HoaDon"; }
  std::filesystem::path storeFile() const { return dataFolder() / "hoa-don.db"; }
  // Where the fake browser writes the argument it was started with.
  std::filesystem::path browserArgument() const { return dir / "browser-arg"; }

  ScratchFolder dir;
};

class Program {
 public:
  explicit Program(const ProgramHome& home);
  ~Program();  // kills the program if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits until the fake browser has been started; fills url, host, port
  // and token. False when the program did not open a window in time.
  bool waitForWindow(std::chrono::seconds timeout = std::chrono::seconds(10));
  // Waits for the program to end; its exit status, or nullopt on time-out.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  std::string standardError() const;
  pid_t pid() const { return pid_; }

  std::string browserArgument;  // as the browser got it
  std::string host;             // "127.0.0.1:<port>"
  int port = 0;
  std::string token;

 private:
  const ProgramHome& home_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path stderrFile_;
};

}  // namespace zova::testing
