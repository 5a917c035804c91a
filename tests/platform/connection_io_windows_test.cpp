#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/connection_io.h"
#include "windows/loopback_client.h"

namespace zova::platform {
namespace {

using namespace std::chrono_literals;
using windows_test::ClientSocket;
using windows_test::connectLoopback;

// A listener, a client connected to it and the accepted end.
struct Connected {
  int port = 0;
  Socket listener = kNoSocket;
  ClientSocket client;
  Socket accepted = kNoSocket;
  Doorbell bell;

  Connected() {
    auto l = listenLoopback(port);
    if (!l) return;
    listener = *l;
    client.s = connectLoopback(port);
    SocketWatch watch{listener, true};
    for (int i = 0; i < 100 && accepted == kNoSocket; ++i) {
      bool failed = false;
      accepted = acceptConnection(listener, failed);
      if (failed) break;
      if (accepted == kNoSocket) waitSockets({&watch, 1}, bell, 100ms);
    }
  }
  ~Connected() {
    if (accepted != kNoSocket) closeSocket(accepted);
    if (listener != kNoSocket) closeSocket(listener);
  }
  bool ok() const { return client.s != INVALID_SOCKET && accepted != kNoSocket; }

  // One wait over the accepted end.
  SocketWatch wait(bool wantData, std::chrono::milliseconds timeout = 10s) {
    SocketWatch w{accepted, wantData};
    waitSockets({&w, 1}, bell, timeout);
    return w;
  }
};

TEST(ConnectionIo, CarriesBytesBothWaysAndReportsTheEndOnWindows) {
  Connected c;
  ASSERT_TRUE(c.ok());
  char buf[64];
  EXPECT_TRUE(receiveAvailable(c.accepted, buf, sizeof buf).wouldBlock);

  ASSERT_EQ(::send(c.client.s, "hello", 5, 0), 5);
  SocketWatch w = c.wait(true);
  EXPECT_TRUE(w.readable);
  EXPECT_FALSE(w.ended);
  Received got = receiveAvailable(c.accepted, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, got.count), "hello");
  EXPECT_TRUE(receiveAvailable(c.accepted, buf, sizeof buf).wouldBlock);

  // A head and a body larger than the socket buffers, read by the client
  // meanwhile: every byte arrives, in order.
  std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 % 251);
  std::string received;
  std::thread reader([&] {
    char chunk[65536];
    while (received.size() < head.size() + body.size()) {
      int n = ::recv(c.client.s, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(sendWhole(c.accepted, head, body, 10s));
  reader.join();
  EXPECT_TRUE(received == head + body) << "received " << received.size() << " bytes";

  // The client's end: reported to a wait that wants data, then read as the end.
  ::shutdown(c.client.s, SD_SEND);
  w = c.wait(true);
  EXPECT_TRUE(w.readable || w.ended);
  EXPECT_TRUE(receiveAvailable(c.accepted, buf, sizeof buf).ended);
}

TEST(ConnectionIo, ReportsAClosedPeerToAWaitThatWantsNoDataOnWindows) {
  Connected c;
  ASSERT_TRUE(c.ok());
  ::closesocket(std::exchange(c.client.s, INVALID_SOCKET));
  SocketWatch w = c.wait(false);
  EXPECT_TRUE(w.ended);
}

TEST(ConnectionIo, SendingStopsAtAStallWhenThePeerReadsNothingOnWindows) {
  Connected c;
  ASSERT_TRUE(c.ok());
  std::string body(64 << 20, 'x');  // far more than the buffers hold
  EXPECT_FALSE(sendWhole(c.accepted, "", body, 200ms));
}

TEST(ConnectionIo, TheListenersPortCannotBeSharedOnWindows) {
  Connected c;
  ASSERT_TRUE(c.ok());
  SOCKET other = ::socket(AF_INET, SOCK_STREAM, 0);
  BOOL reuse = TRUE;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(c.port));
  EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::closesocket(other);
}

TEST(ConnectionIo, TheDoorbellWakesAWaitFromAnotherThreadOnWindows) {
  Connected c;
  ASSERT_TRUE(c.ok());
  // Rung before the wait, and again from another thread during it: each
  // wakes one wait of a minute at once, with nothing else to report.
  for (int round = 0; round < 2; ++round) {
    std::jthread ringer;
    if (round == 0) {
      c.bell.ring();
      c.bell.ring();
    } else {
      ringer = std::jthread([&] {
        std::this_thread::sleep_for(50ms);
        c.bell.ring();
      });
    }
    SocketWatch w{c.accepted, true};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitSockets({&w, 1}, c.bell, 60s), 0) << "round " << round;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "round " << round;
  }
}

}  // namespace
}  // namespace zova::platform
