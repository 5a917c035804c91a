// Starts the real zova-hoadon binary with a private HOME, configuration
// folder and PATH, and learns its address and page token from the fake
// browser that the program starts. The Windows build's program runs under
// Wine the same way, in a Wine prefix of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.h"

namespace zova::testing {

enum class Browser { Edge, DefaultOnly, None };

// Where the program's standard error goes: a file, or a terminal of its own
// (a pseudo-terminal the test reads), as when a user starts it by hand.
enum class ErrorStream { File, Terminal };

// The Windows build under test, named by ZOVA_WINDOWS_BUILD (its build
// folder), run under Wine with a copy of WINEPREFIX.
struct WindowsBuild {
  std::filesystem::path program;   // zova-hoadon.exe
  std::filesystem::path recorder;  // record_args.exe, which stands in for Edge
  std::filesystem::path certs;     // the test certificates its program trusts
  std::filesystem::path prefix;    // the Wine prefix copied for each home
};
// The Windows build, or why there is none to test.
std::expected<WindowsBuild, std::string> windowsBuild();

// The folders one or more program starts share (as one user's would).
class ProgramHome {
 public:
  explicit ProgramHome(Browser browser = Browser::Edge);
  // A home in a Wine prefix of its own, whose system is Windows': the fake
  // Edge is put where the program looks first ("ProgramFiles(x86)"), the
  // default browser is the host's "xdg-open", which Wine's "rundll32
  // url.dll,FileProtocolHandler" ends up starting.
  ProgramHome(const WindowsBuild& windows, Browser browser = Browser::Edge);
  ~ProgramHome();  // ends every Windows process of the home's prefix
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  // Adds a fake browser called `name` that runs the shell text `then`, after
  // recording the address it was given when `records` is true.
  void addBrowser(const std::string& name, const std::string& then, bool records);

  // Under Wine: puts the fake Edge into `programFolder` (a folder of the
  // prefix's drive C:), as "Microsoft\Edge\Application\msedge.exe".
  void addEdge(const std::filesystem::path& programFolder);
  // Under Wine: the prefix's drive C: and the profile folder of this user.
  std::filesystem::path driveC() const { return dir / "wine-prefix" / "drive_c"; }
  std::filesystem::path profile() const;

  std::filesystem::path config() const { return dir / "config"; }
  std::filesystem::path dataFolder() const;
  std::filesystem::path storeFile() const { return dataFolder() / "hoa-don.db"; }
  // Where the fake browser writes the argument it was started with (the
  // fake Edge under Wine: one argument a line).
  std::filesystem::path browserArgument() const { return browserRecord_; }

  ScratchFolder dir;
  std::optional<WindowsBuild> windows;  // set when the program runs under Wine

 private:
  std::filesystem::path browserRecord_ = dir / "browser-arg";
};

class Program {
 public:
  explicit Program(const ProgramHome& home, ErrorStream errors = ErrorStream::File);
  ~Program();  // kills the program if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits until the fake browser has been started; fills url, host, port
  // and token. False when the program did not open a window in time.
  bool waitForWindow(std::chrono::seconds timeout = std::chrono::seconds(10));
  // Waits for the program to end; its exit status, or nullopt on time-out.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  std::string standardError() const;
  // With ErrorStream::Terminal: what the program has written to its
  // terminal once it holds `wanted` (line ends as the terminal gives them,
  // "\r\n"), or everything written within `timeout`.
  std::string terminalOutput(const std::string& wanted, std::chrono::milliseconds timeout);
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
  int terminal_ = -1;  // the pseudo-terminal's controlling side
  std::string terminalText_;
};

}  // namespace zova::testing
