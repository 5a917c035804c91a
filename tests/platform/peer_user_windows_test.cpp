#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/connection_io.h"
#include "platform/peer_owner.h"
#include "platform/peer_user.h"
#include "platform/process_user.h"
#include "support/host_program.h"
#include "windows/loopback_client.h"

namespace zova::platform {
namespace {

using windows_test::ClientSocket;
using windows_test::connectLoopback;

// Accepts the one connection waiting on `listener`, waiting for it first (a
// host program may take seconds to start under Wine).
Socket acceptOne(Socket listener) {
  Doorbell bell;
  SocketWatch watch{listener, true};
  for (int i = 0; i < 300; ++i) {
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
  if (runsUnderWine()) {
    // Wine's TCP table names no owning process; the host's tables are read.
    EXPECT_TRUE(sameOwnerByHostTables(*ends));
  } else {
    EXPECT_EQ(processByTable(*ends), ::GetCurrentProcessId());
  }
  EXPECT_TRUE(peerIsThisUser(accepted));
  closeSocket(accepted);
  closeSocket(*listener);
}

// Under Wine the clients may be the host's own programs: one of this user
// is accepted, one of another user refused. Changing user needs root.
TEST(PeerIsThisUser, HostClientsAreJudgedByTheirUserUnderWine) {
  if (!runsUnderWine()) GTEST_SKIP() << "only Wine runs the host's programs";
  const struct {
    const char* what;
    const char* user;  // the uid the client takes first; empty keeps ours
    bool accepted;
  } cases[] = {{"same user", "", true}, {"nobody", "65534", false}};
  for (const auto& c : cases) {
    int port = 0;
    auto listener = listenLoopback(port);
    ASSERT_TRUE(listener.has_value()) << listener.error().text();
    // The client connects, then waits for us to close; it fails when it
    // cannot take the user (not root), which the test then skips.
    const std::string script =
        "import os, socket, sys\n"
        "u = sys.argv[2]\n"
        "if u:\n"
        "    try: os.setgid(int(u)); os.setuid(int(u))\n"
        "    except PermissionError: print('not root'); sys.exit(0)\n"
        "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=60)\n"
        "s.recv(1)\n"
        "print('done')\n";
    Result<std::string> printed = std::unexpected(Error{"not started"});
    std::thread client([&] {
      printed = zova::testing::hostProgramOutput({"/usr/bin/python3", "-c", script, std::to_string(port), c.user}, 90);
    });
    Socket accepted = acceptOne(*listener);
    PeerCheck answer = accepted != kNoSocket ? checkPeer(accepted) : PeerCheck{};
    if (accepted != kNoSocket) closeSocket(accepted);
    closeSocket(*listener);
    client.join();
    ASSERT_TRUE(printed.has_value()) << c.what << ": " << printed.error().text();
    if (*printed == "not root\n") GTEST_SKIP() << "taking another user needs root";
    EXPECT_NE(accepted, kNoSocket) << c.what;
    EXPECT_EQ(answer.accepted, c.accepted) << c.what;
    EXPECT_EQ(answer.why.empty(), c.accepted) << c.what << ": " << answer.why;
  }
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
    EXPECT_EQ(checkPeer(c.s).why, "not a connected TCP socket") << c.what;
    EXPECT_FALSE(connectionEnds(c.s)) << c.what;
  }
  closeSocket(*listener);
}

// The part that tells a process's user, on its own: under Wine these calls
// work (only the TCP table lacks owners), so it is checked here as on
// Windows. Another user's process needs a second account, which the test
// cannot make: that case is left to a real Windows machine.
TEST(ProcessUser, TellsThisUsersProcessFromOnesThatCannotBeRead) {
  // A child held suspended runs as long as the test needs it.
  std::wstring command = L"cmd.exe /c exit";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &child));
  std::wstring quick = L"cmd.exe /c exit";
  PROCESS_INFORMATION ended{};
  ASSERT_TRUE(::CreateProcessW(nullptr, quick.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &ended));
  ::WaitForSingleObject(ended.hProcess, 30000);
  ::CloseHandle(ended.hThread);
  // Held open, an ended process can still be opened; closed, its id names
  // no process on Windows (Wine keeps it a while).
  const DWORD endedId = ended.dwProcessId;
  const ProcessUser heldOpen = processUser(endedId);
  ::CloseHandle(ended.hProcess);

  using Kind = ProcessUser::Kind;
  const struct {
    const char* what;
    std::uint32_t id;
    Kind kind;
    const char* failedCall;
  } cases[] = {
      {"this process", ::GetCurrentProcessId(), Kind::kThisUser, nullptr},
      {"a child it started", child.dwProcessId, Kind::kThisUser, nullptr},
      {"process 0", 0, Kind::kUnreadable, "OpenProcess"},
  };
  for (const auto& c : cases) {
    ProcessUser user = processUser(c.id);
    EXPECT_EQ(user.kind, c.kind) << c.what;
    EXPECT_STREQ(user.failedCall != nullptr ? user.failedCall : "", c.failedCall ? c.failedCall : "") << c.what;
    EXPECT_EQ(user.error != 0, c.kind == Kind::kUnreadable) << c.what;
  }
  EXPECT_EQ(heldOpen.kind, Kind::kEnded) << "an ended child, held open";
  const ProcessUser gone = processUser(endedId);
  EXPECT_TRUE(gone.kind == Kind::kEnded || (gone.kind == Kind::kUnreadable && gone.error == ERROR_INVALID_PARAMETER))
      << "an ended child, closed: " << static_cast<int>(gone.kind) << " " << gone.error;
  ::TerminateProcess(child.hProcess, 0);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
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
