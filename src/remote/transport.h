// The HTTP client under a Remote: one in-memory cookie jar shared by all its
// exchanges, no redirects, one time-out per exchange, TLS verification always
// on, and prompt cancellation. libcurl on Linux (transport.cpp), WinHTTP on
// Windows (transport_winhttp.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/remote.h"

namespace zova::remote {

// What one exchange sends.
struct Exchange {
  std::string_view method;  // "GET" or "POST"
  std::string url;
  std::optional<std::string_view> body;  // sent as application/json
  std::size_t bodyLimit = 0;             // bytes of a 200 answer's body to keep
};

// What came back once a status line had arrived.
struct Response {
  long status = 0;
  Answer answer;  // the body, only for status 200
};

class Transport {
 public:
  explicit Transport(const RemoteOptions& options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Runs one exchange. Fails with errNoConnection when no status line
  // arrived (connection, TLS, time-out, cancellation); a non-200 answer's
  // body is not read.
  Result<Response> send(std::stop_token token, const Exchange& exchange);

  // Adds one cookie to the jar, as a Netscape cookie-file line.
  Status addCookie(const std::string& netscapeLine);

 private:
#ifdef _WIN32
  struct Session;  // the WinHTTP session handle and the cookie jar
  std::unique_ptr<Session> session_;
  std::chrono::milliseconds timeout_{};
#else
  struct Shared;   // the share handle with the cookie jar and its locks
  struct Channel;  // one easy handle in its own multi handle
  std::unique_ptr<Channel> take();
  void give(std::unique_ptr<Channel> channel);
  void configure(Channel& ch, const Exchange& exchange);

  RemoteOptions options_;
  std::unique_ptr<Shared> shared_;
  std::mutex poolMu_;
  std::vector<std::unique_ptr<Channel> > idle_;  // each keeps its connections
#endif
};

}  // namespace zova::remote
