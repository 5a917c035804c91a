// The running program's front door against clients no browser would be:
// huge or endless headers, a body that never arrives, methods and targets
// outside what the page uses. The real binary, raw sockets, byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runner.h"
#include "support/raw_http.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exact Content-Security-Policy value every checked answer must carry; the header is compared
// as one whole string, so any change in the order of directives or in spacing fails these tests.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'; form-action 'self'";
// The three bodies are compared byte for byte, trailing line end included: kWrongHost for answers
// to a wrong Host, kBadSession for an API request refused for its session, kBadRequest for a
// truncated body.
constexpr const char* kWrongHost = "Sai địa chỉ ứng dụng\n";
constexpr const char* kBadSession = "Phiên ứng dụng không hợp lệ\n";
constexpr const char* kBadRequest = "Yêu cầu không hợp lệ\n";
constexpr std::size_t kMiB = 1024 * 1024;

// X-Content-Type-Options must also appear exactly once, so an answer carrying the header twice
// fails even when both copies say nosniff; `what` names the case in each failure.
void expectProtectiveHeaders(const RawAnswer& answer, const std::string& what) {
  EXPECT_EQ(answer.header("Content-Security-Policy"), kPolicy) << what;
  EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(answer.headerCount("X-Content-Type-Options"), 1u) << what;
  EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer") << what;
  EXPECT_EQ(answer.header("Cache-Control"), "no-store") << what;
}

// Header lines "X-Fill-<i>: <value>" of `count` headers of about `each` bytes.
std::vector<std::string> fillerHeaders(std::size_t count, std::size_t each) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "X-Fill-" + std::to_string(i) + ": ";
    // The name is counted in the line's size, e.g. "X-Fill-3: " is 10 bytes, so with each = 16 six
    // 'a's follow; 17 headers of 1024 make 17,408 bytes, over 16 KiB (16,384), and 15 of 1000 make
    // 15,000, under it. If the name is already `each` bytes or longer, one 'a' keeps the value
    // from being empty.
    out.push_back(name + std::string(each > name.size() ? each - name.size() : 1, 'a'));
  }
  return out;
}

// Each test gets its own home and a freshly started program; SetUp stops the test if no window
// appears, printing what the program wrote to standard error.
class FrontDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::make_unique<ProgramHome>();
    program = std::make_unique<Program>(*home);
    ASSERT_TRUE(program->waitForWindow()) << program->standardError();
  }
  void TearDown() override {
    // The program is ended before the home it was started on goes away, the reverse of the order
    // SetUp built them in.
    program.reset();
    home.reset();
  }

  // One request on a fresh connection; nullopt when no answer came in time.
  std::optional<RawAnswer> ask(const std::string& request, std::chrono::milliseconds timeout = 10s) {
    // A fresh connection per call, so nothing an earlier request left on a connection affects this
    // one; the timeout applies to sending and again to reading.
    RawConnection c(program->port);
    // A failed connect or send gives nullopt, the same as an answer that never came.
    if (!c.connected() || !c.send(request, timeout)) return std::nullopt;
    return c.readAnswer(timeout);
  }

  // "state" on a fresh connection is answered 200 within `timeout`.
  ::testing::AssertionResult answersState(std::chrono::milliseconds timeout) {
    auto start = Clock::now();
    auto answer = ask(stateRequest(program->host, program->token), timeout);
    // The time taken is only reported in the success message; the limit itself is the timeout
    // passed to ask.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (!answer) return ::testing::AssertionFailure() << "no answer to state within " << timeout.count() << " ms";
    if (answer->status != 200) return ::testing::AssertionFailure() << "state answered " << answer->status;
    return ::testing::AssertionSuccess() << "state answered in " << took.count() << " ms";
  }

  std::unique_ptr<ProgramHome> home;
  std::unique_ptr<Program> program;
};

// What a refused request left behind: the 431 answer (with the protective
// headers, then the connection closes) or a closed connection; never an
// answer that served it, and never a connection that is still reading.
void expectRefusedAsTooLarge(RawConnection& c, bool sent, Clock::time_point deadline, const std::string& what) {
  // Reading gets only what is left of the deadline that also covered sending, so the whole refusal
  // shares one budget; the clamp at zero keeps a passed deadline from giving a negative wait.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto answer = c.readAnswer(std::max(left, 0ms));
  if (answer) {
    EXPECT_EQ(answer->status, 431) << what;
    expectProtectiveHeaders(*answer, what);
    EXPECT_TRUE(c.waitForClose(2s)) << what << ": the connection stays open after 431";
    return;
  }
  // No answer is accepted only if the program closed the connection; `sent` shows whether it read
  // the whole request first.
  EXPECT_TRUE(c.closedByPeer()) << what << ": neither refused nor closed in time (all sent: " << sent << ")";
}

TEST_F(FrontDoor, OversizedHeadersAreRefusedWithoutGrowingMemory) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      {"one header line of 8 MiB", {"X-Long: " + std::string(8 * kMiB, 'a')}},
      {"50,000 headers", fillerHeaders(50000, 16)},
      {"17 KiB of headers", fillerHeaders(17, 1024)},
  };
  for (const auto& c : cases) {
    // Resident memory is read before each case, so each case's growth is measured on its own.
    auto before = residentMemory(program->pid());
    ASSERT_TRUE(before) << "cannot read the program's memory";
    RawConnection conn(program->port);
    ASSERT_TRUE(conn.connected());
    // Refusing takes reading 16 KiB, not the whole request.
    auto deadline = Clock::now() + 15s;
    // The send may fail when the program closes the connection midway; that is an allowed refusal,
    // so the result is only reported, not asserted.
    bool sent = conn.send(rawRequest("GET", "/", program->host, c.headers), 15s);
    expectRefusedAsTooLarge(conn, sent, deadline, c.what);
    // Our end is closed before the next probe so the refused connection takes up no slot in the
    // program.
    conn.close();
    // After each refusal a fresh connection must still get "state" answered within 2 s.
    EXPECT_TRUE(answersState(2s)) << c.what;

    auto after = residentMemory(program->pid());
    ASSERT_TRUE(after) << c.what << ": the program is gone";
    // The peak reported after the case is compared with the resident size just before it, allowing
    // 32 MiB of growth.
    EXPECT_LT(after->peak, before->now + 32 * kMiB) << c.what << ": resident memory grew from " << before->now / kMiB
                                                    << " MiB to a peak of " << after->peak / kMiB << " MiB";
  }
}

TEST_F(FrontDoor, HeadersUnder16KiBAreServed) {
  // 15 headers of 1000 bytes are 15,000 bytes; with the request line and Host the headers stay
  // under the 16 KiB that the 431 cases exceed.
  auto answer = ask(rawRequest("GET", "/", program->host, fillerHeaders(15, 1000)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  expectProtectiveHeaders(*answer, "15 KiB of headers");
}

// Slow clients: 40 connections each send one byte of a request's headers
// every 2 s. The header time-out counts from a connection's first byte, so
// each is cut after about 10 s, and meanwhile the page is still answered.
TEST_F(FrontDoor, SlowHeadersAreCutAfterTheHeaderTimeOutWhileThePageIsServed) {
  constexpr int kSlow = 40;
  // The "X-Slow" line alone is 108 bytes, so at one byte every 2 s the headers would take over 200
  // s; within the 16 s loop only the program's time-out can end a connection.
  const std::string request = rawRequest("GET", "/", program->host, {"X-Slow: " + std::string(100, 's')});
  struct Slow {
    RawConnection conn;
    Clock::time_point firstByte;
    // Set once, when the program's close is seen or a send fails, as the time since that
    // connection's first byte.
    std::optional<Clock::duration> closedAfter;
    std::size_t sent = 0;
  };
  std::vector<Slow> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back({RawConnection(program->port), {}, std::nullopt, 0});
    ASSERT_TRUE(slow.back().conn.connected()) << i;
  }
  auto sendNextByte = [&](Slow& s) {
    if (s.closedAfter) return;
    // A send that fails counts as the program having closed the connection; each call sends the
    // next single byte of the request.
    if (!s.conn.send(std::string_view(request).substr(s.sent, 1), 1s)) {
      s.closedAfter = Clock::now() - s.firstByte;
      return;
    }
    ++s.sent;
  };
  const auto start = Clock::now();
  for (auto& s : slow) {
    // Each connection's clock starts just before its own first byte, the same point the header
    // time-out counts from.
    s.firstByte = Clock::now();
    sendNextByte(s);
  }
  auto nextByte = start + 2s;
  // Checks at 4 s and 7 s fall while every slow connection should still be open, before the
  // roughly 10 s cut.
  std::vector<Clock::duration> pageChecks = {4s, 7s};
  while (Clock::now() - start < 16s) {
    int open = 0;
    for (auto& s : slow) {
      // A zero wait only polls, so one pass over all 40 connections does not block.
      if (!s.closedAfter && s.conn.waitForClose(0ms)) s.closedAfter = Clock::now() - s.firstByte;
      if (!s.closedAfter) ++open;
    }
    // Once every connection is closed there is nothing left to watch, and the loop ends before 16
    // s.
    if (open == 0) break;
    if (Clock::now() >= nextByte) {
      for (auto& s : slow) sendNextByte(s);
      // Advancing from the previous mark rather than from now keeps the rounds on a 2 s grid even
      // when a pass runs late.
      nextByte += 2s;
    }
    // Each page check runs once, then is removed, so the 4 s and 7 s checks happen in order.
    if (!pageChecks.empty() && Clock::now() - start >= pageChecks.front()) {
      EXPECT_TRUE(answersState(2s)) << "during the attack, "
                                    << std::chrono::duration_cast<std::chrono::seconds>(pageChecks.front()).count()
                                    << " s in";
      pageChecks.erase(pageChecks.begin());
    }
    std::this_thread::sleep_for(100ms);
  }
  for (int i = 0; i < kSlow; ++i) {
    ASSERT_TRUE(slow[i].closedAfter) << "slow connection " << i << " still open after 16 s (" << slow[i].sent
                                     << " bytes sent)";
    // 12 s leaves 2 s over the time-out, since a close may only be noticed at the next send, up to
    // 2 s later.
    EXPECT_LE(*slow[i].closedAfter, 12s)
        << "slow connection " << i << " closed after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(*slow[i].closedAfter).count() << " ms";
  }
  EXPECT_TRUE(answersState(2s)) << "after the attack";
}

// Connections that sent nothing yet, or headers without their end, hold no
// thread that a complete request needs.
TEST_F(FrontDoor, ConnectionsStillReadingHeadersDoNotHoldUpThePage) {
  std::vector<RawConnection> waiting;
  for (int i = 0; i < 60; ++i) {
    waiting.emplace_back(program->port);
    ASSERT_TRUE(waiting.back().connected()) << i;
    // The odd connections send a request line and Host but never the empty line that ends the
    // headers; the even ones send nothing at all.
    if (i % 2 == 1) {
      ASSERT_TRUE(waiting.back().send("GET / HTTP/1.1\r\nHost: " + program->host + "\r\n")) << i;
    }
  }
  // A short pause lets the program accept all 60 connections before the page is asked.
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(answersState(2s)) << "round " << i;
}

// Beyond the cap on open connections the oldest idle one is closed, so the
// page still gets in; the newest idle ones stay usable.
TEST_F(FrontDoor, TooManyIdleConnectionsCloseTheOldestAndThePageStillGetsIn) {
  constexpr int kIdle = 80;
  std::vector<RawConnection> idle;
  // All 80 connections finish one "state" request each and then stay idle, so together they exceed
  // the program's cap on open connections.
  for (int i = 0; i < kIdle; ++i) {
    idle.emplace_back(program->port);
    ASSERT_TRUE(idle.back().connected()) << i;
    ASSERT_TRUE(idle.back().send(stateRequest(program->host, program->token))) << i;
    auto answer = idle.back().readAnswer(5s);
    ASSERT_TRUE(answer) << "idle connection " << i << " got no answer to its first request";
    ASSERT_EQ(answer->status, 200) << i;
  }
  // This probe is connection 81; it must still be answered within 2 s.
  EXPECT_TRUE(answersState(2s));
  // The first in the vector is the oldest idle connection, the one that must be closed to make
  // room.
  EXPECT_TRUE(idle.front().waitForClose(2s)) << "the oldest idle connection stays open";
  auto& newest = idle.back();
  // The newest must still serve a second request on the same connection.
  ASSERT_TRUE(newest.send(stateRequest(program->host, program->token)));
  auto again = newest.readAnswer(2s);
  ASSERT_TRUE(again) << "the newest idle connection was closed";
  EXPECT_EQ(again->status, 200);
}

// "exit" announces 100 bytes of body, sends "{}" and falls silent: the
// request is refused (or its connection closed) and the program carries on.
TEST_F(FrontDoor, ACommandWhoseBodyNeverArrivesDoesNotRun) {
  RawConnection c(program->port);
  ASSERT_TRUE(c.connected());
  // Content-Length announces 100 bytes but only the 2 bytes of "{}" follow, so the body can never
  // be complete.
  std::string head = "POST /api/exit HTTP/1.1\r\nHost: " + program->host + "\r\nX-ZOVA-App: " + program->token +
                     "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{}";
  ASSERT_TRUE(c.send(head));
  // 15 s leaves room for the program's wait on the rest of the body before it refuses or closes.
  auto answer = c.readAnswer(15s);
  if (answer) {
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->body, kBadRequest);
    expectProtectiveHeaders(*answer, "truncated body");
    EXPECT_TRUE(c.waitForClose(2s)) << "the connection stays open after refusing a truncated body";
  } else {
    EXPECT_TRUE(c.closedByPeer()) << "no answer and no close within 15 s";
  }
  // nullopt means the program is still running 2 s later, so the truncated "exit" never ran.
  EXPECT_EQ(program->waitForExit(2s), std::nullopt) << "the program ended on a truncated exit";
  EXPECT_TRUE(answersState(2s));
}

// A page path answers anything but GET with 405; an API path anything but
// POST with the bad-session refusal.
TEST_F(FrontDoor, EveryMethodMeetsTheHostCheckThenTheFrontDoorsRefusal) {
  const char* methods[] = {"PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "CONNECT", "PROPFIND", "FROBNICATE"};
  // The last target is the bare host and port, the form a CONNECT request uses; it does not start
  // with "/api/", so it is expected to get the page's 405.
  const std::string targets[] = {"/", "/api/state", "/nothing", program->host};
  // Only the Host name differs from the program's own; the port is the same.
  const std::string wrongHost = "localhost:" + std::to_string(program->port);
  for (const char* method : methods) {
    for (const auto& target : targets) {
      std::string what = std::string(method) + " " + target;
      // Every request carries the token and an empty body, so an API path under a wrong method is
      // refused with the bad-session answer even though the token is right.
      std::vector<std::string> headers = {"X-ZOVA-App: " + program->token, "Content-Length: 0"};
      auto right = ask(rawRequest(method, target, program->host, headers));
      ASSERT_TRUE(right) << what;
      if (target.starts_with("/api/")) {
        EXPECT_EQ(right->status, 403) << what;
        EXPECT_EQ(right->body, kBadSession) << what;
      } else {
        EXPECT_EQ(right->status, 405) << what;
        EXPECT_EQ(right->body, "\n") << what;
      }
      expectProtectiveHeaders(*right, what);

      // With a wrong Host every method and target gets the same 403 and body, so the Host check
      // comes before any method check.
      auto wrong = ask(rawRequest(method, target, wrongHost, headers));
      ASSERT_TRUE(wrong) << what << " (wrong host)";
      EXPECT_EQ(wrong->status, 403) << what << " (wrong host)";
      EXPECT_EQ(wrong->body, kWrongHost) << what << " (wrong host)";
    }
  }
}

// Targets and headers the page never sends still meet the Host check, and
// the answers to the right Host carry the protective headers.
TEST_F(FrontDoor, OddTargetsAndHeadersGoThroughTheHostCheck) {
  struct Case {
    const char* what;
    // Each request is built from the host, so the same odd request is sent once to the right Host
    // and once to the wrong one.
    std::function<std::string(const std::string& host)> request;
  };
  const std::string token = "X-ZOVA-App: " + program->token;
  const Case cases[] = {
      {"encoded line feed in the path", [](const std::string& h) { return rawRequest("GET", "/%0A", h); }},
      {"encoded carriage return and line feed", [](const std::string& h) { return rawRequest("GET", "/%0D%0A", h); }},
      {"encoded line feed in an API path",
       [&](const std::string& h) { return rawRequest("POST", "/api/state%0A", h, {token}, "{}"); }},
      {"malformed Range", [](const std::string& h) { return rawRequest("GET", "/", h, {"Range: bytes=abc"}); }},
      {"backward Range", [](const std::string& h) { return rawRequest("GET", "/", h, {"Range: bytes=500-10"}); }},
      {"Range past the end",
       [](const std::string& h) { return rawRequest("GET", "/", h, {"Range: bytes=99999999-"}); }},
      {"Expect: 100-continue",
       [&](const std::string& h) {
         return rawRequest("POST", "/api/state", h, {token, "Expect: 100-continue", "Content-Type: application/json"},
                           "{}");
       }},
  };
  const std::string wrongHost = "127.0.0.2:" + std::to_string(program->port);
  for (const auto& c : cases) {
    auto right = ask(c.request(program->host));
    ASSERT_TRUE(right) << c.what;
    // These requests may get various statuses; the test only requires that the right Host is not
    // refused as a wrong one.
    EXPECT_NE(right->status, 403) << c.what;
    expectProtectiveHeaders(*right, c.what);

    auto wrong = ask(c.request(wrongHost));
    ASSERT_TRUE(wrong) << c.what << " (wrong host)";
    EXPECT_EQ(wrong->status, 403) << c.what << " (wrong host)";
    EXPECT_EQ(wrong->body, kWrongHost) << c.what << " (wrong host)";
  }
}

TEST_F(FrontDoor, EveryAnswerToTheRightHostCarriesTheProtectiveHeaders) {
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::string& host = program->host;
  const std::string token = "X-ZOVA-App: " + program->token;
  const Case cases[] = {
      {"the page", rawRequest("GET", "/", host), 200},
      {"a redirect", rawRequest("GET", "/index.html", host), 301},
      {"an unknown file", rawRequest("GET", "/nothing.js", host), 404},
      {"an unknown method", rawRequest("DELETE", "/", host), 405},
      {"a command without the token", rawRequest("POST", "/api/state", host, {}, "{}"), 403},
      {"a command with broken input", rawRequest("POST", "/api/state", host, {token}, "{"), 400},
      {"a command", rawRequest("POST", "/api/state", host, {token}, "{}"), 200},
      {"headers over 16 KiB", rawRequest("GET", "/", host, fillerHeaders(20, 1024)), 431},
  };
  for (const auto& c : cases) {
    auto answer = ask(c.request);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    expectProtectiveHeaders(*answer, c.what);
  }
}

}  // namespace
}  // namespace zova::testing
