#include <winsock2.h>

#include <gtest/gtest.h>

#include "platform/connection_io.h"
#include "platform/peer_owner.h"
#include "platform/peer_user.h"
#include "windows/loopback_client.h"

namespace zova::platform {
namespace {

using windows_test::ClientSocket;
using windows_test::connectLoopback;

// Accepts the one connection waiting on `listener`, waiting for it first.
Socket acceptOne(Socket listener) {
  Doorbell bell;
  SocketWatch watch{listener, true};
  for (int i = 0; i < 100; ++i) {
    bool failed = false;
    Socket s = acceptConnection(listener, failed);
    if (s != kNoSocket || failed) return s;
    waitSockets({&watch, 1}, bell, std::chrono::milliseconds(100));
  }
  return kNoSocket;
}

TEST(PeerIsThisUser, AClientOfThisProcessIsAcceptedOnWindows) {
  int port = 0;
  auto listener = listenLoopback(port);
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  ClientSocket client{connectLoopback(port)};
  ASSERT_NE(client.s, INVALID_SOCKET);
  Socket accepted = acceptOne(*listener);
  ASSERT_NE(accepted, kNoSocket);
  auto ends = connectionEnds(accepted);
  ASSERT_TRUE(ends);
  EXPECT_EQ(ends->localPort, port);
  EXPECT_EQ(ends->peerAddress[0], htonl(INADDR_LOOPBACK));
  auto process = processByTable(*ends);
  bool named = process && *process != 0;
  if (named) {
    EXPECT_EQ(*process, ::GetCurrentProcessId());
    EXPECT_TRUE(peerIsThisUser(accepted));
  }
  closeSocket(accepted);
  closeSocket(*listener);
  // Wine lists the connection with process 0 ("nobody known"), which is
  // refused as it must be; only Windows itself can show the acceptance.
  if (!named) GTEST_SKIP() << "this system's TCP table names no owning process";
}

TEST(PeerIsThisUser, AnythingButAnOpenTcpConnectionIsRefusedOnWindows) {
  int port = 0;
  auto listener = listenLoopback(port);
  ASSERT_TRUE(listener.has_value());
  ClientSocket udp{connectLoopback(port, SOCK_DGRAM)};
  ASSERT_NE(udp.s, INVALID_SOCKET);
  SOCKET closed = ::socket(AF_INET, SOCK_STREAM, 0);
  ::closesocket(closed);
  const struct {
    const char* what;
    Socket s;
  } cases[] = {{"udp", static_cast<Socket>(udp.s)},
               {"listener", *listener},
               {"closed", static_cast<Socket>(closed)},
               {"none", kNoSocket}};
  for (const auto& c : cases) {
    EXPECT_FALSE(peerIsThisUser(c.s)) << c.what;
    EXPECT_FALSE(connectionEnds(c.s)) << c.what;
  }
  closeSocket(*listener);
}

// A connection from 127.0.0.1:40000 to our 127.0.0.1:8080 as the table
// lists it: our own end and the peer's end are separate rows.
TEST(ProcessInTable, TakesTheProcessOfTheRowWhoseOwnEndIsThePeer) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  ConnectionEnds ends;
  ends.peerAddress = {loopback, 0, 0, 0};
  ends.peerPort = 40000;
  ends.localAddress = {loopback, 0, 0, 0};
  ends.localPort = 8080;
  const TcpTableRow ours{loopback, 8080, loopback, 40000, 111};
  const TcpTableRow peers{loopback, 40000, loopback, 8080, 222};
  const TcpTableRow otherPort{loopback, 40001, loopback, 8080, 333};
  const TcpTableRow otherAddress{htonl(0x7f000002), 40000, loopback, 8080, 444};
  ConnectionEnds v6 = ends;
  v6.ipv6 = true;

  const struct {
    const char* what;
    std::vector<TcpTableRow> rows;
    ConnectionEnds ends;
    std::optional<std::uint32_t> process;
  } cases[] = {
      {"peer's row among others", {ours, otherPort, otherAddress, peers}, ends, 222},
      {"only our own end", {ours, otherPort, otherAddress}, ends, std::nullopt},
      {"empty", {}, ends, std::nullopt},
      {"an IPv6 connection", {ours, peers}, v6, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(processInTable(c.rows, c.ends), c.process) << c.what;
}

}  // namespace
}  // namespace zova::platform
