// winsock2.h must come before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/loopback_client.h"
#include "platform/windows_error.h"

namespace zova::platform {
namespace {

using Clock = std::chrono::steady_clock;

Error connectError(int port, int err) {
  return Error("connect tcp4 127.0.0.1:" + std::to_string(port) + ": " +
               windowsErrorText(static_cast<unsigned long>(err)));
}

// Waits until the connection in progress on `sock` is made or has failed;
// its error, 0 when it is made. select() rather than WSAPoll, which on
// older systems never reports a connection that failed.
int connectOutcome(SOCKET sock, Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
  if (left.count() < 0) left = {};
  timeval wait{static_cast<long>(left.count() / 1'000'000), static_cast<long>(left.count() % 1'000'000)};
  fd_set written;
  fd_set failed;
  FD_ZERO(&written);
  FD_ZERO(&failed);
  FD_SET(sock, &written);
  FD_SET(sock, &failed);
  int n = ::select(0, nullptr, &written, &failed, &wait);
  if (n < 0) return ::WSAGetLastError();
  if (n == 0) return WSAETIMEDOUT;
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return ::WSAGetLastError();
  return FD_ISSET(sock, &failed) && err == 0 ? WSAECONNREFUSED : err;
}

}  // namespace

Result<Socket> connectLoopback(int port, std::chrono::milliseconds within) {
  auto until = Clock::now() + within;
  // Started for this process's lifetime, as the listener's side does.
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!ready) return fail(connectError(port, ::WSAGetLastError()));
  SOCKET sock = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (sock == INVALID_SOCKET) return fail(connectError(port, ::WSAGetLastError()));
  u_long on = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  int err = 0;
  if (::ioctlsocket(sock, FIONBIO, &on) != 0) {
    err = ::WSAGetLastError();
  } else if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK) err = connectOutcome(sock, until);
  }
  if (err != 0) {
    ::closesocket(sock);
    return fail(connectError(port, err));
  }
  return static_cast<Socket>(sock);
}

}  // namespace zova::platform
