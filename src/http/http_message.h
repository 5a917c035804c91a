// One HTTP request as the loopback server hands it to the front door, and
// the answer the front door builds for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zova::http {

// Whether two names are the same but for ASCII letter case.
bool equalNoCase(std::string_view a, std::string_view b);

// Header fields in the order they came or were set; names compare without
// regard to ASCII letter case.
class HttpHeaders {
 public:
  // The first value of `name`; empty when there is none.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  void add(std::string name, std::string value);
  // Replaces every field of `name` with one.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // the target before any "?", percent-decoded
  HttpHeaders headers;
  std::string body;      // the first bytes of the body, at most kKeptBodyBytes
  bool bodyCut = false;  // the body was longer than what was kept
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // Sets the body and its "Content-Type".
  void setContent(std::string bytes, std::string_view contentType);
};

// How much of a request body is kept for the front door; the rest is read
// and dropped, so the connection stays in step.
inline constexpr std::size_t kKeptBodyBytes = 16384;

// The reason phrase of a status the program answers with.
std::string_view reasonPhrase(int status);

// The status line and header fields of `res` ("Content-Length" from the
// body, "Connection: close" when `closing`), ending in the blank line.
// It gives the body's size even where the body is left out: the server sends
// none after the head of an answer to HEAD.
std::string answerHead(const HttpResponse& res, bool closing);

// The path part of a request target, percent-decoded ("%2F" stays a byte
// like any other; a "%" not followed by two hex digits stays as it is).
std::string decodePath(std::string_view target);

}  // namespace zova::http
