// The loopback listener and its connections, for the HTTP server's own
// reception loop: non-blocking accepted sockets, a wait over many of them
// at once, and whole answers written with one call where the system allows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"

namespace zova::platform {

// A socket handle as the system gives it: a file descriptor on Linux, a
// SOCKET (pointer-sized) on Windows.
#if defined(_WIN32)
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket{0};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// A listening socket on 127.0.0.1 with a port the system chooses; the port is
// given through `port`. The address is never shared with another socket (no
// port reuse), and the socket does not reach child processes.
Result<Socket> listenLoopback(int& port);

// The next waiting connection of `listener`, made non-blocking, kept from
// child processes and with small writes sent at once (no Nagle delay);
// kNoSocket when none is waiting (or the listener has failed: `failed`).
Socket acceptConnection(Socket listener, bool& failed);

// One socket in a wait over many. `wantData` asks to be told when bytes can
// be read; the end of the connection (the peer closed or reset it) is always
// reported.
struct SocketWatch {
  Socket sock = kNoSocket;
  bool wantData = false;
  bool readable = false;  // out: bytes (or the end) can be read
  bool ended = false;     // out: the peer has closed its side, or the socket failed
};

// A doorbell another thread rings to wake the reception loop; ringing it
// again before the loop has answered is harmless.
class Doorbell {
 public:
  Doorbell();
  ~Doorbell();
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  void ring();

 private:
  friend int waitSockets(std::span<SocketWatch>, Doorbell&, std::chrono::milliseconds);
  // Linux: a pipe's reading and writing ends. Windows: one UDP socket
  // connected to itself (the wait takes only sockets), in [0].
  Socket ends_[2] = {kNoSocket, kNoSocket};
};

// Waits until one of `watches` has something to report, the doorbell rang
// (it is answered, so it can ring again), or `timeout` passed. Gives the
// number of watches with news; -1 when the wait itself failed.
int waitSockets(std::span<SocketWatch> watches, Doorbell& bell, std::chrono::milliseconds timeout);

// What one non-blocking receive gave.
struct Received {
  std::size_t count = 0;
  bool wouldBlock = false;  // nothing to read now
  bool ended = false;       // the peer closed the connection, or it failed
};
Received receiveAvailable(Socket s, char* data, std::size_t size);

// Writes `head` then `body` completely on a non-blocking socket, waiting at
// most `stall` each time the peer stops taking bytes; false when the
// connection failed or stalled. Never raises a signal.
bool sendWhole(Socket s, std::string_view head, std::string_view body, std::chrono::milliseconds stall);

// Ends the sending direction: the peer reads the end after what was sent.
void shutdownSending(Socket s);
// Ends both directions at once: blocked reads and writes on it return.
void cutConnection(Socket s);
void closeSocket(Socket s);

}  // namespace zova::platform
