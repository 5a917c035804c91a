/*
 * Tests LoopbackServer by binding it, serving it on a second thread and calling shutdown with a
 * grace period while requests and connections are in different states. Served does the bind, serve
 * and final shutdown for most tests. Each handler gets the request, the response to fill, a body
 * reader and a stop_token. In the requests sent here, the body reader is null for GET and OPTIONS
 * and present for POST, PUT and DELETE. The stop_token fires only once shutdown's grace has run
 * out.
 */
#include "app/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace zova::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server on its own thread whose handler the test chooses.
class Served {
 public:
  // bind must come before serve. A failed bind throws, so no test runs against an unbound server;
  // the port it returns is the one clients connect to.
  explicit Served(LoopbackServer::Handler handler) : server(std::move(handler)) {
    auto bound = server.bind();
    if (!bound) throw std::runtime_error(bound.error().text());
    port = *bound;
    // The lambda captures this, so a Served must stay at its address until the destructor has
    // waited for serve to end.
    serving = std::async(std::launch::async, [this] { return server.serve(); });
  }
  // Also runs after a test has already shut the server down itself, so shutdown is called a second
  // time here.
  ~Served() {
    server.shutdown(1s);
    // valid() is false once a test has called serving.get(), and wait() would not be allowed on it
    // then.
    if (serving.valid()) serving.wait();
  }

  LoopbackServer server;
  int port = 0;
  std::future<Status> serving;
};

// Answers every request with "ok" and ignores both the body and cancellation.
void answerOk(const httplib::Request&, httplib::Response& res, const httplib::ContentReader*, std::stop_token) {
  res.set_content("ok", "text/plain");
}

// The 10 s grace must not be spent on an idle kept-alive connection: serve has to finish in under
// 2 s.
TEST(LoopbackServer, IdleKeptAliveConnectionsDoNotHoldUpAShutdown) {
  Served s(answerOk);
  httplib::Client client("127.0.0.1", s.port);
  client.set_keep_alive(true);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");

  auto start = Clock::now();
  s.server.shutdown(10s);
  ASSERT_EQ(s.serving.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(s.serving.get().has_value());
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(LoopbackServer, AnOpenRequestFinishesWithinTheGrace) {
  std::promise<void> entered;
  // entered is a promise and can be set only once, so this handler must see exactly one request.
  Served s([&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader*, std::stop_token) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    res.set_content("late", "text/plain");
  });
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", s.port);
    auto res = client.Get("/");
    return res ? res->body : std::string("(no answer)");
  });
  // Waits until the handler is inside the request, so shutdown lands in the middle of it.
  entered.get_future().wait();
  s.server.shutdown(5s);
  EXPECT_EQ(answer.get(), "late");
  EXPECT_EQ(s.serving.wait_for(2s), std::future_status::ready);
}

TEST(LoopbackServer, WhenTheGraceRunsOutRequestsAreCancelledAndCut) {
  std::promise<void> entered;
  std::atomic<bool> sawCancel{false};
  Served s([&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader*, std::stop_token cancel) {
    entered.set_value();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so wait_for returns false whether the stop was requested or
    // the 10 s ran out. The stop_requested() check is what tells the two apart.
    sawCancel = cv.wait_for(lock, cancel, 10s, [] { return false; }) || cancel.stop_requested();
    res.set_content("cut", "text/plain");
  });
  auto answer = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", s.port);
    return static_cast<bool>(client.Get("/"));
  });
  entered.get_future().wait();
  auto start = Clock::now();
  s.server.shutdown(200ms);
  auto took = Clock::now() - start;
  // shutdown first waits out the whole 200 ms grace, then cancels and returns long before the
  // handler's 10 s wait would have ended.
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s);
  ASSERT_EQ(s.serving.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(sawCancel.load());
  // The handler still sets "cut" after it is cancelled, but the client gets no response at all.
  EXPECT_FALSE(answer.get());  // the connection was cut
}

// If shutdown is called before serve, it returns at once, and the later serve call returns with
// success straight away.
TEST(LoopbackServer, AShutdownBeforeServingEndsServingAtOnce) {
  LoopbackServer server(answerOk);
  ASSERT_TRUE(server.bind().has_value());
  auto start = Clock::now();
  server.shutdown(5s);
  EXPECT_LT(Clock::now() - start, 1s);  // nothing to wait for
  auto serving = std::async(std::launch::async, [&] { return server.serve(); });
  ASSERT_EQ(serving.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(serving.get().has_value());
}

TEST(LoopbackServer, EveryMethodReachesTheHandlerAndBodiesAreReadOnRequest) {
  Served s(
      [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body, std::stop_token) {
        // The path arrives decoded and without its query: "/a%20b?x=1" is seen as "/a b".
        std::string seen = req.method + " " + req.path;
        if (body != nullptr) {
          seen += " body:";
          (*body)([&](const char* data, std::size_t n) {
            seen.append(data, n);
            return true;
          });
        }
        res.set_content(seen, "text/plain");
      });
  httplib::Client client("127.0.0.1", s.port);
  EXPECT_EQ(client.Get("/a%20b?x=1")->body, "GET /a b");
  EXPECT_EQ(client.Post("/api/x", "{}", "application/json")->body, "POST /api/x body:{}");
  EXPECT_EQ(client.Put("/", "\n", "text/plain")->body, "PUT / body:\n");
  EXPECT_EQ(client.Delete("/d")->body, "DELETE /d body:");
  EXPECT_EQ(client.Options("/o")->body, "OPTIONS /o");
  // A HEAD answer carries no body, so only its status is checked.
  EXPECT_EQ(client.Head("/h")->status, 200);
}

}  // namespace
}  // namespace zova::app
