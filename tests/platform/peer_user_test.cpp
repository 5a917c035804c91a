/*
 * Tests that a TCP connection's peer is judged by the user who owns the peer's socket. Helpers
 * turn text into IPv4 or IPv6 socket addresses, open a listener on a system-chosen port and
 * connect clients to it, and Fd closes each descriptor when a test returns, including through a
 * failed ASSERT. Each test accepts a real connection, then asks peerIsThisUser, checkPeer and
 * connectionEnds about it, and checks that both owner lookups in kWays give the expected uid. The
 * root-only test forks a child that becomes uid 65534, and two pipes order its connect, the
 * parent's accept and its exit.
 */
#include "platform/peer_user.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/peer_owner.h"

namespace zova::platform {
namespace {

// The uid and gid the forked child switches to; checkPeer's message and both owner lookups must
// then report this number.
constexpr std::uint32_t kNobody = 65534;

// A descriptor closed on destruction.
struct Fd {
  int fd = -1;
  // A default Fd holds -1, which the destructor skips, so -1 and descriptors the Fd never got are
  // never closed.
  explicit Fd(int f = -1) : fd(f) {}
  // The source is left at -1 so only one Fd closes the descriptor; the declared move also removes
  // the implicit copy, which is why listenOn must move its Fd out.
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A socket address: "127.0.0.1", "::1" or "::ffff:127.0.0.1" and a port.
struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family() const { return addr.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

Address address(const std::string& text, int port) {
  Address a;
  if (text.find(':') == std::string::npos) {
    auto& in = reinterpret_cast<sockaddr_in&>(a.addr);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, text.c_str(), &in.sin_addr);
    a.len = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(a.addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr);
    a.len = sizeof in6;
  }
  return a;
}

// A listener on `text` and a system-chosen port, and that port; nullopt
// when the address cannot be bound here.
std::optional<std::pair<Fd, int>> listenOn(const std::string& text) {
  // Port 0 lets the kernel choose a free port; getsockname later writes the chosen one back into
  // `where`.
  Address where = address(text, 0);
  Fd listener(::socket(where.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Any failing step returns nullopt, and the listener's destructor then closes the socket.
  if (listener.fd < 0 || ::bind(listener.fd, where.get(), where.len) != 0 || ::listen(listener.fd, 8) != 0 ||
      ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&where.addr), &where.len) != 0) {
    return std::nullopt;
  }
  // The port is read from whichever struct the family names and turned from network to host order.
  int port = ntohs(where.family() == AF_INET ? reinterpret_cast<sockaddr_in&>(where.addr).sin_port
                                             : reinterpret_cast<sockaddr_in6&>(where.addr).sin6_port);
  return std::make_pair(std::move(listener), port);
}

// A connected client socket, or -1.
int connectTo(const std::string& text, int port) {
  Address where = address(text, port);
  int fd = ::socket(where.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  // When socket itself fails, fd is already -1 and is returned as it is; when only connect fails,
  // the socket is closed first.
  if (fd >= 0 && ::connect(fd, where.get(), where.len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Which way the owner is found: both, or each on its own.
struct Way {
  // Each entry pairs a label with one lookup, so a failed expectation names which lookup
  // disagreed.
  const char* name;
  std::optional<std::uint32_t> (*owner)(const ConnectionEnds&);
};
const Way kWays[] = {{"diagnostics", &ownerByDiagnostics}, {"table", &ownerByTable}};

TEST(PeerIsThisUser, AClientOfThisProcessIsAcceptedOverIPv4AndIPv6) {
  const struct {
    const char* listener;
    const char* client;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"127.0.0.1", "::ffff:127.0.0.1"},  // a dual-stack client
      {"::ffff:127.0.0.1", "127.0.0.1"},  // a dual-stack listener
  };
  // The last two cases cross families: an IPv6 socket reaching an IPv4 listener through a mapped
  // address, and an IPv4 client reaching a listener bound to the mapped form.
  for (const auto& c : cases) {
    std::string what = std::string(c.client) + " to " + c.listener;
    auto listening = listenOn(c.listener);
    // Only an unbindable ::1 is tolerated; any other listener that cannot be bound fails the test.
    if (!listening && std::string(c.listener) == "::1") continue;  // no IPv6 loopback here
    ASSERT_TRUE(listening) << what;
    Fd client(connectTo(c.client, listening->second));
    ASSERT_GE(client.fd, 0) << what;
    Fd accepted(::accept(listening->first.fd, nullptr, nullptr));
    ASSERT_GE(accepted.fd, 0) << what;

    EXPECT_TRUE(peerIsThisUser(accepted.fd)) << what;
    auto ends = connectionEnds(accepted.fd);
    ASSERT_TRUE(ends) << what;
    // Every lookup must name this process's effective uid, since both ends belong to it.
    for (const auto& way : kWays) EXPECT_EQ(way.owner(*ends), ::geteuid()) << way.name << ": " << what;
  }
}

// The client socket is made by a child that has become "nobody"; the
// accepted end stays this process's own, so looking at the wrong end of the
// connection shows here.
TEST(PeerIsThisUser, AClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching a child to another user needs root";
  auto listening = listenOn("127.0.0.1");
  ASSERT_TRUE(listening);
  Address server = address("127.0.0.1", listening->second);  // made before the fork
  // The child writes one byte to `connected` once it is connected; the parent closes the write end
  // of `done` to let it exit.
  int connected[2], done[2];
  ASSERT_EQ(::pipe(connected), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(connected[0]);
    ::close(done[1]);
    // The group is changed before the user, since after setuid to nobody the process may no longer
    // change its group; each failing step exits with its own status so waitpid can show which one.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, server.get(), server.len) != 0) ::_exit(3);
    if (::write(connected[1], "c", 1) != 1) ::_exit(4);
    // poll returns when the parent closes its end of `done`, or after 30 seconds at most.
    pollfd until{done[0], POLLIN, 0};
    (void)::poll(&until, 1, 30000);  // holds the connection until the parent is done
    ::_exit(0);
  }
  ::close(connected[1]);
  ::close(done[0]);
  char byte = 0;
  // The byte arrives only after the child's connect has returned, so the accept below finds the
  // connection queued.
  ASSERT_EQ(::read(connected[0], &byte, 1), 1);
  Fd accepted(::accept(listening->first.fd, nullptr, nullptr));
  ASSERT_GE(accepted.fd, 0);

  EXPECT_FALSE(peerIsThisUser(accepted.fd));
  EXPECT_EQ(checkPeer(accepted.fd).why, "another user (uid " + std::to_string(kNobody) + ")");
  auto ends = connectionEnds(accepted.fd);
  ASSERT_TRUE(ends);
  // Both lookups must give the child's uid and not the parent's, which owns the accepted end.
  for (const auto& way : kWays) EXPECT_EQ(way.owner(*ends), kNobody) << way.name;

  ::close(done[1]);
  ::close(connected[0]);
  int status = 0;
  // Closing `done` above wakes the child; waiting reaps it, and status 0 shows it got through
  // every step.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PeerIsThisUser, AnythingButAnOpenTcpConnectionIsRefused) {
  auto listening = listenOn("127.0.0.1");
  ASSERT_TRUE(listening);
  Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  Address there = address("127.0.0.1", listening->second);
  // Connecting a UDP socket only sets its default peer, with no handshake, so it succeeds even
  // though the port belongs to a TCP listener.
  ASSERT_EQ(::connect(udp.fd, there.get(), there.len), 0);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Fd local0(pair[0]), local1(pair[1]);
  Fd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // Duplicating and closing yields a descriptor number that was valid a moment ago but now names
  // nothing.
  int closed = ::dup(udp.fd);
  ::close(closed);

  const struct {
    const char* what;
    int fd;
  } cases[] = {{"udp", udp.fd},    {"unix stream", local0.fd}, {"listener", listening->first.fd},
               {"closed", closed}, {"file", file.fd},          {"none", -1}};
  // Every case must give the same refusal text and no connection ends.
  for (const auto& c : cases) {
    EXPECT_FALSE(peerIsThisUser(c.fd)) << c.what;
    EXPECT_EQ(checkPeer(c.fd).why, "not a connected TCP socket") << c.what;
    EXPECT_FALSE(connectionEnds(c.fd)) << c.what;
  }
}

}  // namespace
}  // namespace zova::platform
