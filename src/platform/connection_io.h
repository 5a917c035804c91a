// Waiting on, reading from and writing to accepted TCP connections, for the
// loopback HTTP server's own connection loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zova::platform {

// A socket handle as the system gives it (a file descriptor on Linux).
using Socket = int;

// Waits until `s` has data (or its end) to read; false on time-out.
bool waitReadable(Socket s, std::chrono::milliseconds timeout);
// Waits until `s` can take more bytes; false on time-out.
bool waitWritable(Socket s, std::chrono::milliseconds timeout);

// One receive or send, retried when interrupted; the count or -1. Sending to
// a peer that has gone never raises a signal.
std::ptrdiff_t receiveSome(Socket s, char* data, std::size_t size);
std::ptrdiff_t sendSome(Socket s, const char* data, std::size_t size);

// The numeric address and port of either end of a connection.
std::string peerAddress(Socket s, int& port);
std::string localAddress(Socket s, int& port);

// Ends both directions at once: blocked reads and writes on it return.
void cutConnection(Socket s);
void closeSocket(Socket s);

// A wake-up that every idle connection waits on beside its socket: once
// raised it stays raised.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void raise();
  // Waits until `s` has data to read; false on time-out, when the
  // connection has closed, or once the wake-up has been raised.
  bool waitForData(Socket s, std::chrono::milliseconds timeout) const;

 private:
  int pipe_[2] = {-1, -1};
};

}  // namespace zova::platform
