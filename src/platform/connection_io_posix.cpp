/*
 * Implements the listener, the connections and the doorbell with Linux sockets, a pipe and poll.
 * Sockets are made close-on-exec and non-blocking when created or accepted, so no call here blocks
 * except the poll waits. waitSockets puts the doorbell's reading end first and each watch after
 * it, then copies the poll results back into the watches. sendWhole hands both buffers to one
 * sendmsg and waits for the socket to become writable each time the kernel buffer fills.
 */
#include "platform/connection_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace zova::platform {
namespace {

int millis(std::chrono::milliseconds d) {
  // A negative wait becomes 0, so poll returns at once; the cap keeps the value within int.
  if (d.count() < 0) return 0;
  if (d.count() > 1'000'000'000) return 1'000'000'000;
  return static_cast<int>(d.count());
}

// poll() retried when interrupted; the number of ready entries, 0 on time-out.
int pollRetrying(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) {
  while (true) {
    int n = ::poll(fds, count, millis(timeout));
    // A signal interrupting poll does not count as a failure.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

Error socketError(const char* what, int err) {
  return Error(std::string(what) + " tcp4 127.0.0.1:0: " + std::generic_category().message(err));
}

void drain(int fd) {
  char buf[64];
  // Reading stops at end of file or at EAGAIN, which the pipe's O_NONBLOCK gives; without it,
  // draining an empty pipe would block.
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

Result<Socket> listenLoopback(int& port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) return fail(socketError("listen", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port. No reuse option is set, so the port is not shared.
  addr.sin_port = 0;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, SOMAXCONN) != 0) {
    int err = errno;
    ::close(sock);
    return fail(socketError("listen", err));
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &len);
  // getsockname gives the port the kernel picked.
  port = ntohs(bound.sin_port);
  return sock;
}

Socket acceptConnection(Socket listener, bool& failed) {
  failed = false;
  while (true) {
    // The flags are applied by the same call, so no fork can inherit the socket between accept and
    // a later fcntl.
    int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (sock >= 0) {
      int on = 1;
      ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return sock;
    }
    switch (errno) {
      case EINTR: continue;
      // A connection that went away before it was taken, or a passing
      // shortage: the listener itself is fine.
      case EAGAIN:
      case ECONNABORTED:
      case EPROTO:
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM: return kNoSocket;
      default: failed = true; return kNoSocket;
    }
  }
}

Doorbell::Doorbell() {
  // When the pipe cannot be made, both ends are -1: ring does nothing and poll ignores the
  // negative descriptor.
  if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
}

Doorbell::~Doorbell() {
  for (Socket fd : ends_) {
    if (fd >= 0) ::close(fd);
  }
}

void Doorbell::ring() {
  if (ends_[1] >= 0) {
    // A full pipe already wakes the loop, so a failed write loses nothing.
    ssize_t ignored = ::write(ends_[1], "x", 1);
    (void)ignored;
  }
}

int waitSockets(std::span<SocketWatch> watches, Doorbell& bell, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size() + 1);
  // The doorbell takes entry 0, so watch i is entry i + 1.
  fds.push_back({bell.ends_[0], POLLIN, 0});
  for (const SocketWatch& w : watches) {
    // POLLRDHUP, a Linux flag, reports a peer that shut down its sending side even when no data
    // was asked for.
    short events = POLLRDHUP;
    if (w.wantData) events |= POLLIN;
    fds.push_back({w.sock, events, 0});
  }
  int n = pollRetrying(fds.data(), fds.size(), timeout);
  if (n < 0) return -1;
  // Draining the pipe answers every ring so far at once, so the next wait does not wake for them
  // again.
  if (fds[0].revents != 0) drain(bell.ends_[0]);
  int news = 0;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    short got = fds[i + 1].revents;
    SocketWatch& w = watches[i];
    // readable and ended can both be set, for example when the peer's last bytes are still unread.
    w.readable = (got & POLLIN) != 0;
    w.ended = (got & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (w.readable || w.ended) ++news;
  }
  // The doorbell is not counted, so a wake by the bell alone returns 0, the same as a time-out.
  return news;
}

Received receiveAvailable(Socket s, char* data, std::size_t size) {
  while (true) {
    ssize_t n = ::recv(s, data, size, 0);
    if (n > 0) return {static_cast<std::size_t>(n), false, false};
    // recv gives 0 at an orderly close, and also when size is 0, so size must be above zero.
    if (n == 0) return {0, false, true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, false};
    return {0, false, true};
  }
}

bool sendWhole(Socket s, std::string_view head, std::string_view body, std::chrono::milliseconds stall) {
  // sendmsg only reads through iov_base, whatever its type says.
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
  std::size_t first = 0;
  while (first < 2) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = parts + first;
    msg.msg_iovlen = 2 - first;
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
    ssize_t n = ::sendmsg(s, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd p{s, POLLOUT, 0};
      // A time-out (0) or a hang-up while waiting to write counts as a failed connection.
      if (pollRetrying(&p, 1, stall) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    auto sent = static_cast<std::size_t>(n);
    // With a 100-byte head and a 5000-byte body, a send of 1500 empties the head and moves the
    // body on by 1400, leaving 3600; the next pass skips the empty head.
    for (std::size_t i = first; i < 2 && sent > 0; ++i) {
      std::size_t step = std::min(sent, parts[i].iov_len);
      parts[i].iov_base = static_cast<char*>(parts[i].iov_base) + step;
      parts[i].iov_len -= step;
      sent -= step;
    }
  }
  // Empty head and body return true without any send.
  return true;
}

void shutdownSending(Socket s) { ::shutdown(s, SHUT_WR); }
void cutConnection(Socket s) { ::shutdown(s, SHUT_RDWR); }
void closeSocket(Socket s) { ::close(s); }

}  // namespace zova::platform
