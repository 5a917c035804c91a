// winsock2.h must come before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/connection_io.h"
#include "platform/windows_error.h"

namespace zova::platform {
namespace {

int millis(std::chrono::milliseconds d) {
  if (d.count() < 0) return 0;
  if (d.count() > 1'000'000'000) return 1'000'000'000;
  return static_cast<int>(d.count());
}

// Winsock is started once for the whole process and never stopped: sockets
// may be in use until the process ends.
bool winsockReady() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET native(Socket s) { return static_cast<SOCKET>(s); }

Error socketError(const char* what, int err) {
  return Error(std::string(what) + " tcp4 127.0.0.1:0: " + windowsErrorText(static_cast<unsigned long>(err)));
}

// A TCP or UDP socket that no child process inherits.
SOCKET privateSocket(int type, int protocol) {
  return ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool makeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in loopback(u_short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// WSAPoll on the given entries; the number of ready ones, 0 on time-out.
int pollSockets(WSAPOLLFD* fds, std::size_t count, std::chrono::milliseconds timeout) {
  return ::WSAPoll(fds, static_cast<ULONG>(count), millis(timeout));
}

void drain(SOCKET s) {
  char buf[64];
  while (::recv(s, buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace

Result<Socket> listenLoopback(int& port) {
  if (!winsockReady()) return fail(socketError("listen", ::WSAGetLastError()));
  SOCKET sock = privateSocket(SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return fail(socketError("listen", ::WSAGetLastError()));
  // Windows lets another socket bind a port in use unless it is claimed
  // exclusively.
  BOOL exclusive = TRUE;
  sockaddr_in addr = loopback(0);
  if (::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
      ::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, SOMAXCONN) != 0 ||
      !makeNonBlocking(sock)) {
    int err = ::WSAGetLastError();
    ::closesocket(sock);
    return fail(socketError("listen", err));
  }
  sockaddr_in bound{};
  int len = sizeof bound;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &len);
  port = ntohs(bound.sin_port);
  return static_cast<Socket>(sock);
}

Socket acceptConnection(Socket listener, bool& failed) {
  failed = false;
  SOCKET sock = ::accept(native(listener), nullptr, nullptr);
  if (sock != INVALID_SOCKET) {
    // An accepted socket takes the listener's settings; said again so that
    // it holds whatever the listener was.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(sock), HANDLE_FLAG_INHERIT, 0);
    makeNonBlocking(sock);
    BOOL on = TRUE;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return static_cast<Socket>(sock);
  }
  switch (::WSAGetLastError()) {
    // A connection that went away before it was taken, or a passing
    // shortage: the listener itself is fine.
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAEMFILE:
    case WSAENOBUFS: return kNoSocket;
    default: failed = true; return kNoSocket;
  }
}

// One UDP socket connected to its own loopback address: what it sends it
// receives, and datagrams from anywhere else are dropped.
Doorbell::Doorbell() {
  if (!winsockReady()) return;
  SOCKET s = privateSocket(SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in addr = loopback(0);
  int len = sizeof addr;
  BOOL exclusive = TRUE;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) !=
          0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !makeNonBlocking(s)) {
    ::closesocket(s);
    return;
  }
  ends_[0] = static_cast<Socket>(s);
}

Doorbell::~Doorbell() {
  if (ends_[0] != kNoSocket) ::closesocket(native(ends_[0]));
}

void Doorbell::ring() {
  // A full buffer already wakes the loop, so a failed send loses nothing.
  if (ends_[0] != kNoSocket) ::send(native(ends_[0]), "x", 1, 0);
}

int waitSockets(std::span<SocketWatch> watches, Doorbell& bell, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(watches.size() + 1);
  // A doorbell that could not be made is left out: WSAPoll would report an
  // invalid socket at once, every time.
  bool hasBell = bell.ends_[0] != kNoSocket;
  if (hasBell) fds.push_back({native(bell.ends_[0]), POLLRDNORM, 0});
  std::size_t first = fds.size();
  for (const SocketWatch& w : watches) {
    // Winsock has no separate "peer closed" event to ask for: the peer's
    // end comes as POLLHUP, which is reported whatever was asked.
    fds.push_back({native(w.sock), static_cast<SHORT>(w.wantData ? POLLRDNORM : 0), 0});
  }
  if (fds.empty()) {  // WSAPoll refuses an empty set
    ::Sleep(static_cast<DWORD>(millis(timeout)));
    return 0;
  }
  int n = pollSockets(fds.data(), fds.size(), timeout);
  if (n < 0) return -1;
  if (hasBell && fds[0].revents != 0) drain(native(bell.ends_[0]));
  int news = 0;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    SHORT got = fds[first + i].revents;
    SocketWatch& w = watches[i];
    w.readable = (got & POLLRDNORM) != 0;
    w.ended = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (w.readable || w.ended) ++news;
  }
  return news;
}

Received receiveAvailable(Socket s, char* data, std::size_t size) {
  int want = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
  int n = ::recv(native(s), data, want, 0);
  if (n > 0) return {static_cast<std::size_t>(n), false, false};
  if (n == 0) return {0, false, true};
  if (::WSAGetLastError() == WSAEWOULDBLOCK) return {0, true, false};
  return {0, false, true};
}

bool sendWhole(Socket s, std::string_view head, std::string_view body, std::chrono::milliseconds stall) {
  // Each part is sent in pieces a WSABUF can hold.
  constexpr std::size_t kMostAtOnce = 1u << 30;
  std::string_view parts[2] = {head, body};
  std::size_t first = 0;
  while (first < 2) {
    if (parts[first].empty()) {
      ++first;
      continue;
    }
    WSABUF buffers[2];
    DWORD count = 0;
    for (std::size_t i = first; i < 2; ++i) {
      if (parts[i].empty()) continue;
      buffers[count].buf = const_cast<char*>(parts[i].data());
      buffers[count].len = static_cast<ULONG>(std::min(parts[i].size(), kMostAtOnce));
      ++count;
    }
    DWORD sent = 0;
    if (::WSASend(native(s), buffers, count, &sent, 0, nullptr, nullptr) != 0) {
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
      WSAPOLLFD p{native(s), POLLWRNORM, 0};
      if (pollSockets(&p, 1, stall) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    std::size_t left = sent;
    for (std::size_t i = first; i < 2 && left > 0; ++i) {
      std::size_t step = std::min(left, parts[i].size());
      parts[i].remove_prefix(step);
      left -= step;
    }
  }
  return true;
}

void shutdownSending(Socket s) { ::shutdown(native(s), SD_SEND); }
void cutConnection(Socket s) { ::shutdown(native(s), SD_BOTH); }
void closeSocket(Socket s) { ::closesocket(native(s)); }

}  // namespace zova::platform
