// A plain TCP connection to a loopback port that sends bytes exactly as
// given and reads HTTP/1.1 answers as they arrive, for tests and benchmarks
// that play a client no library would be (hostile, slow, malformed) or that
// must see when the other side closes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zova::testing {

struct RawAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The first header of that name (ASCII case-insensitive), or "".
  std::string header(std::string_view name) const;
  std::size_t headerCount(std::string_view name) const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes` within `timeout`; false when the other side closed
  // or stopped reading for that long.
  bool send(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next complete answer (status line, headers, a Content-Length body;
  // interim 1xx answers are skipped); nullopt when the connection closed or
  // the time ran out first (closedByPeer() tells which).
  std::optional<RawAnswer> readAnswer(std::chrono::milliseconds timeout);
  // True once the other side has closed (end of stream or reset); reads and
  // keeps whatever arrives meanwhile. Waits at most `timeout`.
  bool waitForClose(std::chrono::milliseconds timeout);
  bool closedByPeer() const { return peerClosed_; }
  // Closes our side now.
  void close();
  int fd() const { return fd_; }

 private:
  // Reads what is there within `timeout` into buffer_; false on time-out
  // or once the other side has closed.
  bool fill(std::chrono::milliseconds timeout);

  int fd_ = -1;
  bool peerClosed_ = false;
  std::string buffer_;
};

// A request as a browser would send it: the method, target, Host and any
// further header lines ("Name: value"), then Content-Length and the body
// when there is one.
std::string rawRequest(std::string_view method, std::string_view target, std::string_view host,
                       const std::vector<std::string>& headers = {}, std::string_view body = {});

// The program's "state" command with its token, on a kept-alive connection.
std::string stateRequest(std::string_view host, std::string_view token);

// A process's resident memory now and at its peak, in bytes, from
// /proc/<pid>/status; nullopt when it cannot be read.
struct ResidentMemory {
  std::size_t now = 0;        // VmRSS
  std::size_t peak = 0;       // VmHWM
  std::size_t anonymous = 0;  // RssAnon: the process's own memory, no mapped file
};
std::optional<ResidentMemory> residentMemory(pid_t pid);

// The resident bytes of a process's mappings of files whose path ends with
// `name` (its store file, say), from /proc/<pid>/smaps; nullopt when it
// cannot be read.
std::optional<std::size_t> mappedFileResident(pid_t pid, std::string_view name);

}  // namespace zova::testing
