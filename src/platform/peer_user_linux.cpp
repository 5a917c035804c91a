/*
 * Decides whether the peer of an accepted loopback TCP connection runs as this process's effective
 * user. checkPeer reads both ends of the socket, asks the kernel's sock_diag netlink interface for
 * the socket whose own end is the peer's, and falls back to scanning /proc/net/tcp and tcp6 when
 * that finds nothing. The owner found is compared with geteuid, and each failure along the way
 * refuses the connection. Both lookups are bounded: a one-second receive time-out on netlink, and
 * a size and time bound on the table read.
 */
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/peer_owner.h"
#include "platform/peer_user.h"

namespace zova::platform {
namespace {

constexpr auto kAnswerTime = std::chrono::seconds(1);     // for the kernel's answer or the table's reading
constexpr std::size_t kTableLimit = 32u * 1024u * 1024u;  // bytes of /proc/net/tcp read at most

// Closes a descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool isConnectedTcp(Socket s) {
  int type = 0, protocol = 0;
  socklen_t len = sizeof type;
  // SO_TYPE rules out sockets that are not streams; SO_PROTOCOL then rules out stream sockets of
  // other protocols, such as Unix domain ones.
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
  len = sizeof protocol;
  return ::getsockopt(s, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) == 0 && protocol == IPPROTO_TCP;
}

// ::ffff:a.b.c.d has words 0 and 1 zero, word 2 0x0000ffff in network order, and the IPv4 address
// in word 3.
bool isV4Mapped(const std::array<std::uint32_t, 4>& a) { return a[0] == 0 && a[1] == 0 && a[2] == htonl(0xffff); }

// One end's address and port; false for a family other than IPv4 or IPv6.
bool readEnd(const sockaddr_storage& addr, std::array<std::uint32_t, 4>& words, std::uint16_t& port, bool& ipv6) {
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    // IPv4 keeps its address in word 0 with the other words zero, as ConnectionEnds expects.
    words = {in.sin_addr.s_addr, 0, 0, 0};
    port = ntohs(in.sin_port);
    ipv6 = false;
    return true;
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    std::memcpy(words.data(), &in6.sin6_addr, sizeof words);
    port = ntohs(in6.sin6_port);
    ipv6 = true;
    return true;
  }
  return false;
}

// Sets a receive time-out on `fd`.
bool limitWaits(int fd) {
  timeval tv{};
  // Whole seconds only: with kAnswerTime of one second, tv_sec is 1 and tv_usec stays 0.
  tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kAnswerTime).count();
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

DiagRequest diagRequest(const ConnectionEnds& ends) {
  DiagRequest req{};
  req.header.nlmsg_len = sizeof req;
  req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // NLM_F_REQUEST without NLM_F_DUMP asks for one exact socket, so a single message answers.
  req.header.nlmsg_flags = NLM_F_REQUEST;
  req.header.nlmsg_seq = 1;
  req.body.sdiag_family = ends.ipv6 ? AF_INET6 : AF_INET;
  req.body.sdiag_protocol = IPPROTO_TCP;
  // Every bit set: a socket in any TCP state matches.
  req.body.idiag_states = ~0u;
  // The socket looked for has the peer's end as its own.
  req.body.id.idiag_sport = htons(ends.peerPort);
  req.body.id.idiag_dport = htons(ends.localPort);
  // Addresses are copied word by word in network order; for IPv4 only word 0 is used and the rest
  // stay zero.
  std::memcpy(req.body.id.idiag_src, ends.peerAddress.data(), sizeof req.body.id.idiag_src);
  std::memcpy(req.body.id.idiag_dst, ends.localAddress.data(), sizeof req.body.id.idiag_dst);
  // No cookie: the kernel finds the socket by addresses and ports alone.
  req.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return req;
}

// The answer describes exactly the socket asked for (a lookup may otherwise
// fall back to a listener on the same port). An IPv4 question may find a
// dual-stack IPv6 socket, answered with IPv4-mapped addresses.
bool describes(const inet_diag_msg& msg, const inet_diag_req_v2& asked) {
  inet_diag_sockid want = asked.id;
  if (msg.idiag_family == AF_INET6 && asked.sdiag_family == AF_INET) {
    auto src = v4MappedAddress(asked.id.idiag_src[0]), dst = v4MappedAddress(asked.id.idiag_dst[0]);
    std::memcpy(want.idiag_src, src.data(), sizeof want.idiag_src);
    std::memcpy(want.idiag_dst, dst.data(), sizeof want.idiag_dst);
  } else if (msg.idiag_family != asked.sdiag_family) {
    return false;
  }
  // Ports are compared in network order, as both request and answer hold them.
  return msg.id.idiag_sport == want.idiag_sport && msg.id.idiag_dport == want.idiag_dport &&
         std::memcmp(msg.id.idiag_src, want.idiag_src, sizeof want.idiag_src) == 0 &&
         std::memcmp(msg.id.idiag_dst, want.idiag_dst, sizeof want.idiag_dst) == 0;
}

}  // namespace

std::optional<ConnectionEnds> connectionEnds(Socket s) {
  if (!isConnectedTcp(s)) return std::nullopt;
  sockaddr_storage peer{}, local{};
  socklen_t peerLen = sizeof peer, localLen = sizeof local;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return std::nullopt;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) return std::nullopt;
  ConnectionEnds ends;
  bool localIpv6 = false;
  if (!readEnd(peer, ends.peerAddress, ends.peerPort, ends.ipv6)) return std::nullopt;
  // Both ends must be of one family; a mix gives nullopt.
  if (!readEnd(local, ends.localAddress, ends.localPort, localIpv6) || localIpv6 != ends.ipv6) return std::nullopt;
  // Only when both ends are mapped is the connection given as IPv4, word 3 moving to word 0.
  if (ends.ipv6 && isV4Mapped(ends.peerAddress) && isV4Mapped(ends.localAddress)) {
    ends.ipv6 = false;
    ends.peerAddress = {ends.peerAddress[3], 0, 0, 0};
    ends.localAddress = {ends.localAddress[3], 0, 0, 0};
  }
  return ends;
}

std::optional<std::uint32_t> ownerByDiagnostics(const ConnectionEnds& ends) {
  // Descriptor closes the netlink socket on every return below.
  Descriptor nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (nl.fd < 0 || !limitWaits(nl.fd)) return std::nullopt;
  DiagRequest req = diagRequest(ends);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof req) {
    return std::nullopt;
  }
  // Only the first message of the answer is read and looked at.
  alignas(nlmsghdr) char answer[8192];
  sockaddr_nl from{};
  socklen_t fromLen = sizeof from;
  ssize_t n = ::recvfrom(nl.fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  // nl_pid 0 means the kernel sent it, not another process; a receive time-out makes recvfrom
  // return -1.
  if (n <= 0 || fromLen != sizeof from || from.nl_pid != 0) return std::nullopt;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  // The sequence number ties the answer to this request.
  if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_seq != req.header.nlmsg_seq) return std::nullopt;
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;  // NLMSG_ERROR: no such socket, or the query was refused
  }
  const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (!describes(*msg, req.body)) return std::nullopt;
  // idiag_uid is the uid that owns the found socket.
  return msg->idiag_uid;
}

namespace {

// ownerInTable over one of the system's tables, read with a bound on size
// and time.
std::optional<std::uint32_t> ownerInSystemTable(const char* path, const ConnectionEnds& ends) {
  Descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  auto until = std::chrono::steady_clock::now() + kAnswerTime;
  std::string table;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    table.append(chunk, static_cast<std::size_t>(n));
    // Checked after each chunk: a table over 32 MiB, or a read lasting past one second, gives no
    // owner rather than an answer from part of the table.
    if (table.size() > kTableLimit || std::chrono::steady_clock::now() > until) return std::nullopt;
  }
  return ownerInTable(table, ends);
}

}  // namespace

std::optional<std::uint32_t> ownerByTable(const ConnectionEnds& ends) {
  // An IPv6 connection can only be in tcp6; an IPv4 one is looked for in tcp first, then in tcp6
  // as a dual-stack socket holds it.
  if (ends.ipv6) return ownerInSystemTable("/proc/net/tcp6", ends);
  auto owner = ownerInSystemTable("/proc/net/tcp", ends);
  return owner ? owner : ownerInSystemTable("/proc/net/tcp6", dualStackEnds(ends));
}

PeerCheck checkPeer(Socket connection) {
  auto ends = connectionEnds(connection);
  if (!ends) return {false, "not a connected TCP socket"};
  auto owner = ownerByDiagnostics(*ends);
  // The table scan runs only when the diagnostics query found no owner.
  if (!owner) owner = ownerByTable(*ends);
  if (!owner) return {false, "no socket found for the other end"};
  // Compared with the effective uid, the user this process acts as.
  if (*owner != static_cast<std::uint32_t>(::geteuid())) {
    return {false, "another user (uid " + std::to_string(*owner) + ")"};
  }
  // An accepted connection carries an empty reason.
  return {true, {}};
}

}  // namespace zova::platform
