// The cookie jar the Windows HTTP client keeps itself: which cookies are
// kept, replaced, expired, and sent back to which host and path.
#include "remote/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zova::testing {
namespace {

using remote::CookieJar;
using remote::parseCookieDate;
using namespace std::chrono_literals;

// A fixed instant, so every expiry is measured from the same time rather than the real clock.
const CookieJar::Clock::time_point kNow = CookieJar::Clock::time_point(1'700'000'000s);

// One Set-Cookie header, as received from a request to this host and path.
struct Received {
  const char* host;
  const char* path;
  const char* setCookie;
};

TEST(CookieJar, StoresAndSendsBackByHostAndPath) {
  struct Case {
    const char* name;
    std::vector<Received> received;
    const char* host;
    const char* path;
    const char* want;
  };
  // Traced: a cookie set from /web/session/authenticate gets the default path /web/session. So
  // /web/session/x gets it, but /web/dataset/x does not. Path=/web matches /web/x but not
  // /website.
  const Case cases[] = {
      {"sent back to its host", {{"srv.example", "/", "s=1"}}, "srv.example", "/web", "s=1"},
      {"host compared without case", {{"LocalHost", "/", "s=1"}}, "localhost", "/", "s=1"},
      {"host-only: not to a subdomain", {{"a.example", "/", "s=1"}}, "b.a.example", "/", ""},
      {"host-only: not to another port's host name", {{"127.0.0.1", "/", "s=1"}}, "127.0.0.2", "/", ""},
      {"domain attribute reaches subdomains",
       {{"www.example.com", "/", "s=1; Domain=.Example.com"}},
       "api.example.com",
       "/",
       "s=1"},
      {"domain of another site is ignored", {{"example.com", "/", "s=1; Domain=other.com"}}, "other.com", "/", ""},
      {"domain above an address is ignored", {{"127.0.0.1", "/", "s=1; Domain=0.0.1"}}, "127.0.0.1", "/", ""},
      {"default path is the request's folder", {{"h", "/web/session/authenticate", "s=1"}}, "h", "/web/dataset/x", ""},
      {"default path matches inside the folder",
       {{"h", "/web/session/authenticate", "s=1"}},
       "h",
       "/web/session/x",
       "s=1"},
      {"path attribute not starting with / gives the default", {{"h", "/a/b", "s=1; Path=x"}}, "h", "/c", ""},
      {"path matches on a segment boundary only", {{"h", "/", "s=1; Path=/web"}}, "h", "/website", ""},
      {"path matches below itself", {{"h", "/", "s=1; Path=/web"}}, "h", "/web/x", "s=1"},
      {"Max-Age=0 deletes", {{"h", "/", "s=1"}, {"h", "/", "s=; Max-Age=0"}}, "h", "/", ""},
      {"negative Max-Age deletes", {{"h", "/", "s=1"}, {"h", "/", "s=1; max-age=-5"}}, "h", "/", ""},
      {"Expires in the past deletes",
       {{"h", "/", "s=1"}, {"h", "/", "s=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
       "h",
       "/",
       ""},
      {"Max-Age wins over Expires",
       {{"h", "/", "s=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"}},
       "h",
       "/",
       "s=1"},
      {"an unreadable date is ignored", {{"h", "/", "s=1; Expires=soon"}}, "h", "/", "s=1"},
      {"a replaced cookie keeps its place",
       {{"h", "/", "a=1"}, {"h", "/", "b=2"}, {"h", "/", "a=3"}},
       "h",
       "/",
       "a=3; b=2"},
      {"same name, other path: two cookies",
       {{"h", "/", "a=1"}, {"h", "/", "a=2; Path=/web"}},
       "h",
       "/web/x",
       "a=2; a=1"},
      {"longer paths first", {{"h", "/", "a=1; Path=/"}, {"h", "/", "b=2; Path=/web"}}, "h", "/web/x", "b=2; a=1"},
      {"no = is ignored", {{"h", "/", "session"}}, "h", "/", ""},
      {"empty name is ignored", {{"h", "/", "=v"}}, "h", "/", ""},
      {"blanks trimmed, quotes and inner = kept",
       {{"h", "/", " s = \"x=y\" ; HttpOnly; Secure"}},
       "h",
       "/",
       "s=\"x=y\""},
      {"empty value kept", {{"h", "/", "s="}}, "h", "/", "s="},
  };
  for (const auto& c : cases) {
    // A fresh jar for each case, so no cookies carry over between cases. header gives the cookie
    // line for the host and path at kNow, and is empty when nothing matches.
    CookieJar jar;
    for (const auto& r : c.received) jar.store(r.host, r.path, r.setCookie, kNow);
    EXPECT_EQ(jar.header(c.host, c.path, kNow), c.want) << c.name;
  }
}

TEST(CookieJar, CookiesWithALifetimeLeaveWhenItEnds) {
  CookieJar jar;
  jar.store("h", "/", "short=1; Max-Age=10", kNow);
  jar.store("h", "/", "dated=2; Expires=Wed, 15 Nov 2023 00:00:00 GMT", kNow);  // 1700006400
  jar.store("h", "/", "session=3", kNow);
  // Max-Age=10 ends at kNow+10s: the cookie is sent at 9s and gone at exactly 10s.
  EXPECT_EQ(jar.header("h", "/", kNow + 9s), "short=1; dated=2; session=3");
  EXPECT_EQ(jar.header("h", "/", kNow + 10s), "dated=2; session=3");
  // The Expires value lies 1700006400 - 1700000000 = 6400s after kNow, so that cookie is gone here
  // too. The session cookie has no lifetime and stays.
  EXPECT_EQ(jar.header("h", "/", kNow + 6400s), "session=3");
}

TEST(CookieJar, ReadsTheDateFormsServersSend) {
  const auto k1994 = CookieJar::Clock::time_point(784111777s);  // 1994-11-06 08:49:37 UTC
  struct Case {
    const char* text;
    std::optional<CookieJar::Clock::time_point> want;
  };
  // Three date layouts are accepted, with any letter case, a full month name and no zone. The
  // two-digit year 69 reads as the same instant as 2069, and 70 as the epoch. An impossible day or
  // hour, a missing time, the year 1600 and a five-digit year give nothing.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {"Sun Nov  6 08:49:37 1994", k1994},
      {"sun, 6 NOVEMBER 1994 8:49:37", k1994},
      {"Thu, 01 Jan 2069 00:00:00 GMT", CookieJar::Clock::time_point(3124224000s)},
      {"Thu, 01-Jan-69 00:00:00 GMT", CookieJar::Clock::time_point(3124224000s)},
      {"Thu, 01-Jan-70 00:00:01 GMT", CookieJar::Clock::time_point(1s)},
      {"Sat, 29 Feb 2020 23:59:59 GMT", CookieJar::Clock::time_point(1583020799s)},
      {"Sun, 30 Feb 2020 00:00:00 GMT", std::nullopt},
      {"Mon, 32 Jan 2020 00:00:00 GMT", std::nullopt},
      {"Mon, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Mon, 06 Nov 1994 GMT", std::nullopt},
      {"Mon, 06 Nov 1600 08:49:37 GMT", std::nullopt},
      {"Mon, 06 Nov 19944 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCookieDate(c.text), c.want) << c.text;
}

TEST(CookieJar, CookieAddedByTheProgramIsHostOnlyAndReplaceable) {
  CookieJar jar;
  jar.store("srv.example", "/", "session_id=abc", kNow);
  // addLine takes seven tab-separated fields ending in the name and value. The next checks show
  // the cookie is sent to srv.example but not to a subdomain.
  ASSERT_TRUE(jar.addLine("srv.example\tFALSE\t/\tFALSE\t0\tcids\t12", kNow));
  EXPECT_EQ(jar.header("srv.example", "/web/dataset/call_kw", kNow), "session_id=abc; cids=12");
  EXPECT_EQ(jar.header("x.srv.example", "/", kNow), "");
  // A second line with the same host, path and name replaces the value in place, so it stays after
  // session_id.
  ASSERT_TRUE(jar.addLine("srv.example\tFALSE\t/\tFALSE\t0\tcids\t13", kNow));
  EXPECT_EQ(jar.header("srv.example", "/", kNow), "session_id=abc; cids=13");

  // Refused lines: a missing value field, a non-numeric expiry, an empty host and an empty name.
  for (const char* bad : {"srv.example\tFALSE\t/\tFALSE\t0\tcids", "srv.example\tFALSE\t/\tFALSE\tsoon\tcids\t1",
                          "\tFALSE\t/\tFALSE\t0\tcids\t1", "srv.example\tFALSE\t/\tFALSE\t0\t\t1"})
    EXPECT_FALSE(jar.addLine(bad, kNow)) << bad;
  // None of the refused lines changed the jar.
  EXPECT_EQ(jar.header("srv.example", "/", kNow), "session_id=abc; cids=13");
}

}  // namespace
}  // namespace zova::testing
