// A plain blocking Winsock client for the loopback tests.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zova::platform::windows_test {

// A socket of `type` connected to 127.0.0.1:port; INVALID_SOCKET when the
// connection fails. Winsock is started by the platform's listener first.
inline SOCKET connectLoopback(int port, int type = SOCK_STREAM) {
  SOCKET s = ::socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Closes a socket on every way out.
struct ClientSocket {
  SOCKET s = INVALID_SOCKET;
  ~ClientSocket() {
    if (s != INVALID_SOCKET) ::closesocket(s);
  }
};

}  // namespace zova::platform::windows_test
