// The HTTP server on the loopback address. One reception thread accepts
// connections, checks who is connecting before reading a byte, and reads
// every request whole within fixed bounds and times; only a complete request
// reaches a worker, so a client that is slow to send never holds one.
// Answers leave in one write, without the small-write delay; a client that
// stops taking its answer holds that worker for up to
// `ServerTimes::writeStall`, after which the answer is cut. An answer to
// HEAD is its head alone, "Content-Length" still giving the body's size.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

#include "core/error.h"
#include "http/http_message.h"
#include "platform/connection_io.h"

namespace zova::http {

struct ServerTimes {
  // A new connection may stay silent this long; a request's line and header
  // fields must arrive within this from its first byte.
  std::chrono::milliseconds headerRead{std::chrono::seconds(10)};
  // A body must arrive within this from the end of the header fields.
  std::chrono::milliseconds bodyRead{std::chrono::seconds(10)};
  // An idle kept-alive connection closes after this.
  std::chrono::milliseconds keepAlive{std::chrono::seconds(60)};
  // An answer is cut when the client takes none of it for this long.
  std::chrono::milliseconds writeStall{std::chrono::seconds(10)};
};

// At most this many connections are open; a new one beyond it closes the
// oldest idle one (or the oldest still reading its header fields).
inline constexpr std::size_t kMaxConnections = 64;

// Answers one complete request, on a worker. `cancel` is cancelled when
// the client closes the connection, or when a shutdown's grace has run
// out; commands that wait for something outside pass it on.
using Handler = std::function<void(const HttpRequest& req, HttpResponse& res, std::stop_token cancel)>;
// Answers a request that could not be read (`status` 400, 413 or 431);
// `req` holds its head when `headRead`. The connection closes after it.
using Refusal = std::function<void(const HttpRequest& req, bool headRead, int status, HttpResponse& res)>;
// Decides, before any byte is read, whether a new connection is served.
using Admission = std::function<bool(platform::Socket connection)>;
// Runs on the reception thread as each complete request is handed to a
// worker; it must return at once.
using RequestTaken = std::function<void()>;
// Runs on the worker after each answer, once its connection is handed back
// and the answer freed, with the size of the answer's body. The worker
// answers nothing else until it returns.
using AfterAnswer = std::function<void(std::size_t answerBytes)>;

// Without a refusal the answer is the bare status; without an admission
// every connection is served; without the hooks nothing else runs.
struct ServerSettings {
  ServerTimes times;
  Refusal refusal;
  Admission admission;
  RequestTaken requestTaken;
  AfterAnswer afterAnswer;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler, ServerSettings settings = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 (IPv4) on a port the system chooses; gives the port.
  Result<int> bind();
  // Serves until shut down (no error) or until accepting fails (an error).
  // Returns once every connection has been closed.
  Status serve();
  // Stops accepting and closes the idle and still-reading connections at
  // once, lets requests being answered finish within `grace`, then cancels
  // them and cuts their connections. Returns by the end of the grace.
  void shutdown(std::chrono::steady_clock::duration grace);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zova::http
