// The HTTP server on the loopback address, over cpp-httplib, with a
// shutdown that closes idle connections at once and gives open requests a
// bounded grace.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/error.h"

namespace zova::app {

struct ServerTimes {
  std::chrono::seconds headerRead{10};  // time allowed for each read of a request
  std::chrono::seconds keepAlive{60};   // an idle kept-alive connection closes after this
};

class LoopbackServer {
 public:
  // Every request, whatever its method and path, goes to the handler. `body`
  // reads the request body for the methods that carry one and is null for
  // the others; nothing reads the body before the handler asks for it.
  // `cancel` is cancelled when a shutdown's grace has run out; commands that
  // wait for something outside (the accounting server) pass it on.
  using Handler = std::function<void(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader* body, std::stop_token cancel)>;

  LoopbackServer(Handler handler, ServerTimes times = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 (IPv4) on a port the system chooses; gives the port.
  Result<int> bind();
  // Serves until shut down (no error) or until accepting fails (an error).
  // Returns once every connection has been closed.
  Status serve();
  // Closes the listener and the idle connections at once, lets open requests
  // finish within `grace`, then cuts the remaining connections and cancels
  // the requests' cancellation token. Returns by the end of the grace.
  void shutdown(std::chrono::steady_clock::duration grace);

  // Marks the answer being written on this worker as the connection's last
  // ("Connection: close"): for a request whose body was not read to its end.
  static void closeAfterAnswer(httplib::Response& res);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zova::app
