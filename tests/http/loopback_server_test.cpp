/*
 * Tests LoopbackServer over real loopback connections. The cases cover graceful and cut-off
 * shutdown, cancellation of running requests, refusal of malformed or oversized requests, time
 * bounds on reading, the connection cap, admission, and the hooks around each request. Served
 * binds first, runs serve() on an async thread and shuts the server down in its destructor.
 * httplib::Client acts as a well-behaved client. RawClient sends bytes exactly as written and
 * collects everything until the server closes or a wait runs out.
 */
#include "http/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zova::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server on its own thread whose handler the test chooses.
class Served {
 public:
  // The server binds before serve starts, so the port is known at once. A failed bind throws,
  // which stops the test rather than letting it use port 0.
  explicit Served(Handler handler, ServerSettings settings = {}) : server(std::move(handler), std::move(settings)) {
    auto bound = server.bind();
    if (!bound) throw std::runtime_error(bound.error().text());
    port = *bound;
    serving = std::async(std::launch::async, [this] { return server.serve(); });
  }
  ~Served() {
    // Waiting on the future keeps the serving thread from outliving the server it uses. valid() is
    // false once a test has already called get().
    server.shutdown(1s);
    if (serving.valid()) serving.wait();
  }

  LoopbackServer server;
  int port = 0;
  std::future<Status> serving;
};

// A raw client connection, for what a well-behaved client never sends.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL makes a send on a connection the server has closed return an error instead of
  // raising SIGPIPE.
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0; }
  // Only shuts the socket down; the descriptor itself is closed by the destructor.
  void close() { ::shutdown(fd_, SHUT_RDWR); }

  // Everything the server sends until it closes the connection or `wait`
  // passes; `closed` tells which.
  std::string readAll(std::chrono::milliseconds wait, bool& closed) {
    std::string got;
    auto until = Clock::now() + wait;
    closed = false;
    while (Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      // Clamping at 0 keeps a negative remainder from becoming poll's infinite wait. A timeout or
      // error ends reading without marking the connection closed.
      if (::poll(&p, 1, static_cast<int>(std::max(left.count(), 0L))) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Both an orderly close (0) and an error such as a reset count as closed.
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

void answerOk(const HttpRequest&, HttpResponse& res, std::stop_token) { res.setContent("ok", "text/plain"); }

// Returns the text up to the first CRLF, or the whole answer if there is none.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(LoopbackServer, IdleKeptAliveConnectionsDoNotHoldUpAShutdown) {
  Served s(answerOk);
  httplib::Client client("127.0.0.1", s.port);
  client.set_keep_alive(true);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");

  auto start = Clock::now();
  // The grace is 10 seconds, but serving must end in under 2. An idle kept-alive connection must
  // not count as work to wait for.
  s.server.shutdown(10s);
  ASSERT_EQ(s.serving.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(s.serving.get().has_value());
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(LoopbackServer, AnOpenRequestFinishesWithinTheGrace) {
  std::promise<void> entered;
  Served s([&](const HttpRequest&, HttpResponse& res, std::stop_token) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    res.setContent("late", "text/plain");
  });
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", s.port);
    auto res = client.Get("/");
    return res ? res->body : std::string("(no answer)");
  });
  // This makes the shutdown begin while the handler is inside its 300 ms sleep. The 5-second grace
  // is long enough for it to finish and answer "late".
  entered.get_future().wait();
  s.server.shutdown(5s);
  EXPECT_EQ(answer.get(), "late");
  EXPECT_EQ(s.serving.wait_for(2s), std::future_status::ready);
}

// Waits in the handler until its request is cancelled (or 10 s pass).
bool waitForCancel(std::stop_token cancel) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is always false, so wait_for returns only when the stop is requested or the 10
  // seconds pass. The result is therefore whether a stop was requested.
  return cv.wait_for(lock, cancel, 10s, [] { return false; }) || cancel.stop_requested();
}

TEST(LoopbackServer, WhenTheGraceRunsOutRequestsAreCancelledAndCut) {
  std::promise<void> entered;
  std::atomic<bool> sawCancel{false};
  Served s([&](const HttpRequest&, HttpResponse& res, std::stop_token cancel) {
    entered.set_value();
    sawCancel = waitForCancel(cancel);
    res.setContent("cut", "text/plain");
  });
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", s.port);
    return static_cast<bool>(client.Get("/"));
  });
  entered.get_future().wait();
  auto start = Clock::now();
  // With a 200 ms grace, shutdown has to wait out the grace, then cancel the handler and cut the
  // connection. That is why it takes at least 200 ms and well under 2 seconds.
  s.server.shutdown(200ms);
  auto took = Clock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s);
  ASSERT_EQ(s.serving.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(sawCancel.load());
  EXPECT_FALSE(answer.get());  // the connection was cut
}

TEST(LoopbackServer, AShutdownBeforeServingEndsServingAtOnce) {
  LoopbackServer server(answerOk);
  ASSERT_TRUE(server.bind().has_value());
  auto start = Clock::now();
  // Nothing is in flight, so shutdown returns at once. The serve started afterwards must also
  // return success at once.
  server.shutdown(5s);
  EXPECT_LT(Clock::now() - start, 1s);  // nothing to wait for
  auto serving = std::async(std::launch::async, [&] { return server.serve(); });
  ASSERT_EQ(serving.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(serving.get().has_value());
}

TEST(LoopbackServer, EveryMethodAndPathReachesTheHandlerWithItsWholeBody) {
  Served s([](const HttpRequest& req, HttpResponse& res, std::stop_token) {
    res.setContent(req.method + " " + req.path + " body:" + req.body, "text/plain");
  });
  httplib::Client client("127.0.0.1", s.port);
  // The path arrives percent-decoded and without its query: "/a%20b?x=1" becomes "/a b".
  EXPECT_EQ(client.Get("/a%20b?x=1")->body, "GET /a b body:");
  EXPECT_EQ(client.Post("/api/x", "{}", "application/json")->body, "POST /api/x body:{}");
  EXPECT_EQ(client.Put("/", "\n", "text/plain")->body, "PUT / body:\n");
  EXPECT_EQ(client.Delete("/d")->body, "DELETE /d body:");
  EXPECT_EQ(client.Options("/o")->body, "OPTIONS /o body:");
  auto head = client.Head("/h");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");

  // What a library's own router would refuse before any handler saw it.
  for (std::string request :
       {"PROPFIND / HTTP/1.1\r\nConnection: close\r\n\r\n", "TRACE / HTTP/1.1\r\nConnection: close\r\n\r\n",
        "GET /%0A HTTP/1.1\r\nConnection: close\r\n\r\n", "GET / HTTP/1.1\r\nRange: x\r\nConnection: close\r\n\r\n"}) {
    RawClient raw(s.port);
    raw.send(request);
    bool closed = false;
    std::string answer = raw.readAll(2s, closed);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << request;
  }
}

TEST(LoopbackServer, KeptAliveRequestsFollowEachOtherEvenWhenSentTogether) {
  Served s([](const HttpRequest& req, HttpResponse& res, std::stop_token) { res.setContent(req.path, "text/plain"); });
  RawClient raw(s.port);
  // Three pipelined requests go out in one send. The POST body "abc" must be split off exactly by
  // its Content-Length for "GET /three" to parse.
  raw.send(
      "GET /one HTTP/1.1\r\nHost: h\r\n\r\nPOST /two HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "GET /three HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  bool closed = false;
  std::string answers = raw.readAll(3s, closed);
  // The last request asks for close, so the server closes after answering it. Answers must come
  // back in request order.
  EXPECT_TRUE(closed);
  auto one = answers.find("/one"), two = answers.find("/two"), three = answers.find("/three");
  ASSERT_NE(three, std::string::npos) << answers;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_NE(answers.find("Connection: close"), std::string::npos);
}

TEST(LoopbackServer, ClosingTheConnectionCancelsItsRequest) {
  std::promise<void> entered;
  std::promise<bool> cancelled;
  Served s([&](const HttpRequest&, HttpResponse&, std::stop_token cancel) {
    entered.set_value();
    cancelled.set_value(waitForCancel(cancel));
  });
  auto start = Clock::now();
  {
    RawClient raw(s.port);
    raw.send("POST /api/login HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}");
    entered.get_future().wait();
  }
  auto result = cancelled.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(result.get());
  EXPECT_LT(Clock::now() - start, 5s);
}

// One refusal case: a label for failure messages, the raw bytes to send, and the expected status
// line.
struct Refused {
  const char* what;
  std::string request;
  const char* status;
};

TEST(LoopbackServer, RequestsThatCannotBeReadWithinBoundsAreRefusedAndNeverHandled) {
  std::atomic<int> handled{0};
  ServerSettings settings;
  // A 300 ms body-read bound makes "a body that never arrives" end with 400 soon, instead of
  // waiting for the 98 missing bytes.
  settings.times.bodyRead = 300ms;
  Served s(
      [&](const HttpRequest&, HttpResponse& res, std::stop_token) {
        ++handled;
        res.setContent("ran", "text/plain");
      },
      settings);
  const Refused cases[] = {
      {"a header line beyond the bound", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"many small headers",
       "GET / HTTP/1.1\r\n" +
           [] {
             std::string many;
             // 5000 lines of "A: b\r\n" make 30000 header bytes, even though each line is short.
             for (int i = 0; i < 5000; ++i) many += "A: b\r\n";
             return many;
           }() +
           "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a body that never arrives", "POST /api/exit HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request"},
      {"a body beyond the bound", "POST /api/x HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"a chunked body", "POST /api/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a folded header line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    RawClient raw(s.port);
    raw.send(c.request);
    bool closed = false;
    std::string answer = raw.readAll(3s, closed);
    EXPECT_EQ(statusLine(answer), c.status) << c.what;
    // Every refusal also closes the connection, and the handler never runs (handled stays 0).
    EXPECT_TRUE(closed) << c.what;
  }
  EXPECT_EQ(handled.load(), 0);
}

TEST(LoopbackServer, SlowHeadersAreCutWhileOthersAreServed) {
  ServerSettings settings;
  // The 500 ms bound covers the whole head. Each client sends a byte every 200 ms (at 0, 200, 400
  // and 600 ms), so it never stalls a single read, yet its head is still incomplete after 500 ms.
  settings.times.headerRead = 500ms;
  Served s(answerOk, settings);
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<RawClient>(s.port));
    slow.back()->send("G");
  }
  // Each keeps sending a byte well within any per-read time.
  auto start = Clock::now();
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(200ms);
    for (auto& c : slow) c->send("E");
  }
  // While 20 slow connections are open, a normal request must still be served.
  httplib::Client client("127.0.0.1", s.port);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  for (auto& c : slow) {
    bool closed = false;
    c->readAll(2s, closed);
    EXPECT_TRUE(closed);
  }
  EXPECT_LT(Clock::now() - start, 3s);
}

TEST(LoopbackServer, BeyondTheConnectionCapTheOldestIdleConnectionCloses) {
  Served s(answerOk);
  std::vector<std::unique_ptr<RawClient>> idle;
  // kMaxConnections idle connections fill the cap exactly. The httplib connection is one beyond
  // it.
  for (std::size_t i = 0; i < kMaxConnections; ++i) idle.push_back(std::make_unique<RawClient>(s.port));
  // Waiting until every connection is accepted makes the front one truly the oldest before the
  // extra one arrives.
  std::this_thread::sleep_for(200ms);  // all accepted
  httplib::Client client("127.0.0.1", s.port);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  bool closed = false;
  // The oldest idle connection must be closed to make room, while the newest stays open.
  idle.front()->readAll(1s, closed);
  EXPECT_TRUE(closed);
  idle.back()->readAll(200ms, closed);
  EXPECT_FALSE(closed);
}

TEST(LoopbackServer, AConnectionTheAdmissionRefusesIsClosedUnread) {
  std::atomic<int> asked{0};
  ServerSettings settings;
  settings.admission = [&](platform::Socket) {
    ++asked;
    return false;
  };
  Served s(answerOk, settings);
  RawClient raw(s.port);
  raw.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  bool closed = false;
  // A refused connection gets no bytes at all, only a close. The admission is asked once for that
  // one connection.
  EXPECT_EQ(raw.readAll(2s, closed), "");
  EXPECT_TRUE(closed);
  EXPECT_EQ(asked.load(), 1);
}

// A request is counted as taken before its handler runs. The hook after an
// answer runs on the worker with the answer's body size once the answer has
// left and its connection is back: while that hook still holds the first
// worker, the client has its answer and the same connection carries the
// next request.
TEST(LoopbackServer, TheHooksRunAsARequestIsTakenAndOnceItsConnectionIsHandedBack) {
  std::atomic<int> taken{0};
  std::atomic<int> handledBeforeTaken{0};
  std::mutex m;
  std::vector<std::size_t> sizes;
  std::promise<void> hookHolds;
  std::promise<void> hookMayEnd;
  auto mayEnd = hookMayEnd.get_future().share();
  ServerSettings settings;
  settings.requestTaken = [&] { ++taken; };
  settings.afterAnswer = [&](std::size_t answerBytes) {
    {
      std::lock_guard lock(m);
      sizes.push_back(answerBytes);
    }
    // Only the /large answer is 5000 bytes long. Its hook blocks its worker until the test
    // releases it, proving that /small on the same connection is served meanwhile.
    if (answerBytes == 5000) {
      hookHolds.set_value();
      // The 5-second bound keeps the worker from hanging if the test fails before releasing it.
      mayEnd.wait_for(5s);
    }
  };
  Served s(
      [&](const HttpRequest& req, HttpResponse& res, std::stop_token) {
        // A handler running before requestTaken counted its request would see too small a count.
        // The first request needs at least 1, the second at least 2.
        if (taken.load() < (req.path == "/large" ? 1 : 2)) ++handledBeforeTaken;
        res.setContent(std::string(req.path == "/large" ? 5000 : 2, 'x'), "text/plain");
      },
      settings);
  httplib::Client client("127.0.0.1", s.port);
  client.set_keep_alive(true);
  auto large = client.Get("/large");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->body.size(), 5000u);
  ASSERT_EQ(hookHolds.get_future().wait_for(2s), std::future_status::ready);
  auto small = client.Get("/small");
  hookMayEnd.set_value();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "xx");
  // Stopping the client closes its kept-alive connection before shutdown.
  client.stop();
  s.server.shutdown(2s);
  ASSERT_EQ(s.serving.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(taken.load(), 2);
  EXPECT_EQ(handledBeforeTaken.load(), 0);
  std::lock_guard lock(m);
  // 5000 comes first because the /large hook records its size before it starts to block.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{5000, 2}));
}

}  // namespace
}  // namespace zova::http
