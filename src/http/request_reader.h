// Reads one HTTP/1.x request from the bytes of a connection as they arrive,
// within fixed bounds, before any of it reaches the front door: the request
// line and header fields together at most kMaxHeadBytes, a body only with a
// "Content-Length" (no chunked bodies) of at most kMaxBodyBytes. What it
// cannot read exactly is refused rather than guessed at.
#pragma once

#include <cstddef>
#include <string_view>

#include "http/http_message.h"

namespace zova::http {

inline constexpr std::size_t kMaxHeadBytes = 16384;
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

class RequestReader {
 public:
  enum class Step {
    NeedMore,  // every byte given was taken; the request goes on
    Complete,  // the request has ended: `request()` holds it
    Refused,   // the request cannot be read: answer `refusal()`, then close
  };

  // Takes bytes in order; `used` tells how many of them belong to this
  // request (those after a complete request belong to the next one).
  Step take(std::string_view bytes, std::size_t& used);

  // Whether any byte of this request has arrived, and whether its request
  // line and header fields have all arrived.
  bool started() const { return started_; }
  bool headRead() const { return headRead_; }

  // The status for a refused request: 400, 413 or 431.
  int refusal() const { return refusal_; }
  // The request so far: complete after Complete; after a refusal its fields
  // are set only when the head was read.
  HttpRequest& request() { return request_; }
  // Whether the connection may carry another request after this one.
  bool keepAlive() const { return keepAlive_; }

  // Forgets this request, for the next one on the same connection.
  void reset() { *this = RequestReader(); }

 private:
  Step takeHead(std::string_view bytes, std::size_t& used);
  Step takeBody(std::string_view bytes, std::size_t& used);
  bool parseHead(std::string_view head);
  Step refuse(int status);

  std::string head_;
  HttpRequest request_;
  std::size_t bodyLeft_ = 0;
  int refusal_ = 0;
  bool started_ = false;
  bool headRead_ = false;
  bool keepAlive_ = true;
};

}  // namespace zova::http
