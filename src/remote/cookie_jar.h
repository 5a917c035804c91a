// An in-memory cookie jar following the ordinary cookie rules (no public
// suffix list), for an HTTP client that does not keep cookies itself. It
// guards itself: several exchanges may use one jar at once.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zova::remote {

class CookieJar {
 public:
  using Clock = std::chrono::system_clock;

  // Keeps the cookie of one Set-Cookie header that came with the answer to
  // a request for `host` and `path`; an invalid or foreign one is ignored.
  void store(std::string_view host, std::string_view path, std::string_view setCookie, Clock::time_point now);

  // Keeps one cookie given as a Netscape cookie-file line (domain, subdomains
  // flag, path, secure flag, expiry in Unix seconds or 0, name, value).
  Status addLine(std::string_view netscapeLine, Clock::time_point now);

  // The Cookie header's value for a request to `host` and `path` over
  // HTTPS ("" when no cookie matches): longer paths first, then older ones.
  std::string header(std::string_view host, std::string_view path, Clock::time_point now);

 private:
  struct Cookie {
    std::string name, value, domain, path;
    bool hostOnly = true;
    std::optional<Clock::time_point> expires;  // none: lasts as long as the jar
    Clock::time_point created;
  };
  void keep(Cookie cookie, Clock::time_point now);

  std::mutex mu_;
  std::vector<Cookie> cookies_;
};

// The date of an Expires attribute, read the lenient way cookies need;
// nothing when it is not a date.
std::optional<CookieJar::Clock::time_point> parseCookieDate(std::string_view text);

}  // namespace zova::remote
