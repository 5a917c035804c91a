// The fake server on Windows: started beforehand by a CTest fixture
// (background.py), whose ports the test finds in the file named by
// ZOVA_FAKE_SERVER_STATE; driven over its control port with plain HTTP on
// a loopback socket.
#include <winsock2.h>
// After winsock2.h:
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fakeserver/fake_server.h"

namespace zova::fake {
namespace {

// Winsock is started once per process, on the first call, by the static's initializer. A failed
// start is cached and never retried.
bool socketsReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// send may write only part of the data, so the loop continues from where it stopped. A result of 0
// or SOCKET_ERROR ends it with false.
bool sendAll(SOCKET s, std::string_view data) {
  while (!data.empty()) {
    int n = ::send(s, data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One request with "Connection: close"; the whole answer as received.
Result<std::string> roundTrip(int port, std::string_view request) {
  if (!socketsReady()) return fail("fake server control: Winsock did not start");
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return fail("fake server control: no socket");
  // A 30-second receive timeout makes a stalled recv return an error instead of blocking forever.
  DWORD timeoutMs = 30000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // The request is sent only if the connection succeeded.
  bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && sendAll(s, request);
  char buffer[16384];
  // The loop reads until the server closes the connection (recv returns 0). The "Connection:
  // close" header in the request is what makes the server close.
  for (int n = 0; ok && (n = ::recv(s, buffer, sizeof(buffer), 0)) != 0;) {
    if (n < 0)
      ok = false;
    else
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  closesocket(s);
  if (!ok) return fail("fake server control: the exchange failed");
  return answer;
}

}  // namespace

Result<std::unique_ptr<FakeServer>> FakeServer::start(ServerOptions) {
  // An empty value is treated the same as an unset one.
  const char* stateFile = std::getenv("ZOVA_FAKE_SERVER_STATE");
  if (!stateFile || !*stateFile)
    return fail("fake server: ZOVA_FAKE_SERVER_STATE is not set (run the test from CTest)");
  std::ifstream in(stateFile);
  std::string line;
  // Only the first line is read. A missing or empty file leaves line empty, so the scan below
  // fails.
  std::getline(in, line);
  std::unique_ptr<FakeServer> server(new FakeServer());
  // The state file holds the same READY line that the POSIX build reads from the child's stdout.
  if (std::sscanf(line.c_str(), "READY https=%d control=%d", &server->port_, &server->controlPort_) != 2)
    return fail("fake server: no running server in " + std::string(stateFile));
  return server;
}

FakeServer::~FakeServer() = default;  // the fixture's cleanup stops the server

std::string FakeServer::origin() const { return "https://localhost:" + std::to_string(port_); }

Result<std::string> FakeServer::control(std::string_view method, std::string_view path, std::string_view body) {
  // Content-Length is always sent, including 0 for a request with no body.
  std::string request =
      std::string(method) + " " + std::string(path) +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + std::string(body);
  auto answer = roundTrip(controlPort_, request);
  if (!answer) return fail(answer.error());
  std::size_t headerEnd = answer->find("\r\n\r\n");
  // At least 12 bytes guarantees that "HTTP/1.x NNN" is present before the status is compared at
  // offset 9. In "HTTP/1.1 200 OK", bytes 9 to 11 are "200".
  if (!answer->starts_with("HTTP/1.") || answer->size() < 12 || headerEnd == std::string::npos)
    return fail("fake server control " + std::string(path) + ": no HTTP answer");
  // The content is everything after the first blank line, exactly as received.
  std::string content = answer->substr(headerEnd + 4);
  if (answer->compare(9, 3, "200") != 0) return fail("fake server control " + std::string(path) + ": " + content);
  return content;
}

}  // namespace zova::fake
