// The real program and a client of another user on the same machine: it
// knows the address and the token, and still gets nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/program_runner.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// How a child's exchange ended.
enum Ending { kClosed = 0, kSetupFailed = 2, kTimedOut = 3 };

// In a child process (as `uid` when given): connects to the program, sends
// `request` and reads until the program closes the connection or 5 s pass.
// Only system calls after the fork. The bytes received, and how it ended.
std::pair<std::string, int> exchangeAs(std::optional<uid_t> uid, int port, const std::string& request) {
  int answer[2];
  if (::pipe(answer) != 0) return {"", kSetupFailed};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(kSetupFailed);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(kSetupFailed);
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);  // may meet a closed connection
    char buffer[4096];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) ::_exit(kTimedOut);
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) ::_exit(kClosed);  // end of stream or reset
      if (::write(answer[1], buffer, static_cast<size_t>(n)) != n) ::_exit(kSetupFailed);
    }
  }
  ::close(answer[1]);
  if (child < 0) {
    ::close(answer[0]);
    return {"", kSetupFailed};
  }
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {received, WIFEXITED(status) ? WEXITSTATUS(status) : kSetupFailed};
}

TEST(AnotherUser, IsRefusedWithoutAnAnswerWhileTheProgramsOwnUserIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a client of another user needs root to switch to it";
  ProgramHome home;
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  // The page's own request, complete: the right host, token and headers.
  const std::string request = "POST /api/state HTTP/1.1\r\nHost: " + program.host + "\r\nX-ZOVA-App: " + program.token +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";

  auto [own, ownEnding] = exchangeAs(std::nullopt, program.port, request);
  EXPECT_EQ(ownEnding, kClosed);
  EXPECT_EQ(own.substr(0, own.find("\r\n")), "HTTP/1.1 200 OK");

  auto start = std::chrono::steady_clock::now();
  auto [other, otherEnding] = exchangeAs(kNobody, program.port, request);
  EXPECT_EQ(otherEnding, kClosed) << "the connection was not closed";
  EXPECT_EQ(other, "") << "another user was answered";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // Still serving its own user afterwards.
  httplib::Client client("127.0.0.1", program.port);
  auto exit = client.Post("/api/exit", {{"X-ZOVA-App", program.token}}, "{}", "application/json");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 200);
  EXPECT_EQ(program.waitForExit(10s), 0);
}

}  // namespace
}  // namespace zova::testing
