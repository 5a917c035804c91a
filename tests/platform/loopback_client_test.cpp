// One question over loopback, asked only of a listener of this user, and
// never waited on beyond its bound.
#include "platform/loopback_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace zova::platform {
namespace {

using namespace std::chrono_literals;

// A loopback listener on a system-chosen port.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  Listener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  ~Listener() { ::close(fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
};

// Accepts one connection, reads what comes within `wait` and, when `answer`
// is given, writes it and closes (without one, keeps silent until the client
// closes or `wait` passed); the bytes it received.
std::string serveOnce(int listener, const std::string* answer, std::chrono::milliseconds wait) {
  int c = ::accept(listener, nullptr, nullptr);
  if (c < 0) return {};
  std::string got;
  char buf[4096];
  pollfd p{c, POLLIN, 0};
  while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.ends_with("\n\n")) break;
  }
  if (answer) {
    (void)::send(c, answer->data(), answer->size(), MSG_NOSIGNAL);
  } else {
    ::poll(&p, 1, static_cast<int>(wait.count()));  // silent until the client gives up
  }
  ::close(c);
  return got;
}

TEST(AskOwnLoopback, GivesTheWholeAnswerOfAListenerOfThisUser) {
  Listener listener;
  ASSERT_NE(listener.port, 0);
  const std::string answer(10000, 'a');  // more than one read
  std::string received;
  std::thread server([&] { received = serveOnce(listener.fd, &answer, 2s); });
  auto got = askOwnLoopback(listener.port, "question\n\n", answer.size(), 5s);
  server.join();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, answer);
  EXPECT_EQ(received, "question\n\n");
}

TEST(AskOwnLoopback, FailsWithinItsBound) {
  struct Case {
    const char* what;
    std::string answer;  // "": none, the connection stays open
    std::size_t maxBytes;
  };
  const Case cases[] = {{"silent listener", "", 100}, {"answer too long", std::string(101, 'a'), 100}};
  for (const auto& c : cases) {
    Listener listener;
    std::thread server([&] { serveOnce(listener.fd, c.answer.empty() ? nullptr : &c.answer, 3s); });
    auto start = std::chrono::steady_clock::now();
    auto got = askOwnLoopback(listener.port, "question\n\n", c.maxBytes, 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got) << c.what;
    EXPECT_LT(took, 2s) << c.what;
    server.join();
  }
  int closedPort = 0;
  {
    Listener gone;
    closedPort = gone.port;
  }
  EXPECT_FALSE(askOwnLoopback(closedPort, "question\n\n", 100, 1s)) << "closed port";
}

// The listener is made by a child that has become "nobody": it must receive
// nothing.
TEST(AskOwnLoopback, SendsNothingToAnotherUsersListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    Listener listener;
    (void)::write(report[1], &listener.port, sizeof listener.port);
    const std::string answer = "answer";
    std::string got = serveOnce(listener.fd, &answer, 2s);
    int count = static_cast<int>(got.size());
    (void)::write(report[1], &count, sizeof count);
    ::_exit(0);
  }
  ::close(report[1]);
  int port = 0;
  int received = -1;
  ASSERT_EQ(::read(report[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  auto got = askOwnLoopback(port, "secret\n\n", 100, 2s);
  EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(got);
  EXPECT_EQ(received, 0) << "bytes reached the other user's listener";
}

}  // namespace
}  // namespace zova::platform
