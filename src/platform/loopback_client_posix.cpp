#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/loopback_client.h"

namespace zova::platform {
namespace {

using Clock = std::chrono::steady_clock;

Error connectError(int port, int err) {
  return Error("connect tcp4 127.0.0.1:" + std::to_string(port) + ": " + std::generic_category().message(err));
}

// Waits until the connection in progress on `sock` is made or has failed;
// its error, 0 when it is made.
int connectOutcome(int sock, Clock::time_point until) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{sock, POLLOUT, 0};
    // The time left is cut to whole milliseconds; once the deadline has passed poll gets 0 and
    // returns at once, so the socket is still checked once. After EINTR the time left is worked
    // out again, so the deadline holds.
    int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n < 0 && errno == EINTR) continue;
    // No ready descriptor means the time ran out, reported as ETIMEDOUT.
    if (n <= 0) return n == 0 ? ETIMEDOUT : errno;
    int err = 0;
    socklen_t len = sizeof err;
    // Writability alone does not say the connect worked; SO_ERROR holds its outcome, 0 when made.
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
}

}  // namespace

Result<Socket> connectLoopback(int port, std::chrono::milliseconds within) {
  // The deadline is fixed before the socket exists, so `within` bounds the whole call.
  auto until = Clock::now() + within;
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) return fail(connectError(port, errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  int err = 0;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno == EINPROGRESS ? connectOutcome(sock, until) : errno;
  }
  if (err != 0) {
    ::close(sock);
    return fail(connectError(port, err));
  }
  return sock;
}

}  // namespace zova::platform
