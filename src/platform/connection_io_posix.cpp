#include "platform/connection_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zova::platform {
namespace {

int millis(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

// poll() retried when interrupted; the number of ready entries, 0 on time-out.
int pollRetrying(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) {
  while (true) {
    int n = ::poll(fds, count, millis(timeout));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool waitFor(Socket s, short events, std::chrono::milliseconds timeout) {
  pollfd p{s, events, 0};
  return pollRetrying(&p, 1, timeout) > 0;
}

std::string addressText(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  return text;
}

}  // namespace

bool waitReadable(Socket s, std::chrono::milliseconds timeout) { return waitFor(s, POLLIN, timeout); }
bool waitWritable(Socket s, std::chrono::milliseconds timeout) { return waitFor(s, POLLOUT, timeout); }

std::ptrdiff_t receiveSome(Socket s, char* data, std::size_t size) {
  while (true) {
    ssize_t n = ::recv(s, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::ptrdiff_t sendSome(Socket s, const char* data, std::size_t size) {
  while (true) {
    ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::string peerAddress(Socket s, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  return addressText(addr, port);
}

std::string localAddress(Socket s, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  return addressText(addr, port);
}

void cutConnection(Socket s) { ::shutdown(s, SHUT_RDWR); }
void closeSocket(Socket s) { ::close(s); }

Wakeup::Wakeup() {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
}

Wakeup::~Wakeup() {
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void Wakeup::raise() {
  // The byte is never read, so the pipe stays readable for every waiter.
  if (pipe_[1] >= 0) {
    ssize_t ignored = ::write(pipe_[1], "x", 1);
    (void)ignored;
  }
}

bool Wakeup::waitForData(Socket s, std::chrono::milliseconds timeout) const {
  pollfd p[2] = {{s, POLLIN, 0}, {pipe_[0], POLLIN, 0}};
  int n = pollRetrying(p, pipe_[0] >= 0 ? 2 : 1, timeout);
  if (n <= 0 || p[1].revents != 0) return false;
  return (p[0].revents & POLLIN) != 0;
}

}  // namespace zova::platform
