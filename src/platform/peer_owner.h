// The ways of finding the owner of a connection's other end, apart, so
// that each can be checked on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/connection_io.h"

namespace zova::platform {

// A TCP connection as the system's socket tables key it. Addresses are in
// network byte order word by word (IPv4 uses word 0 only); ports in host
// order.
struct ConnectionEnds {
  bool ipv6 = false;
  std::array<std::uint32_t, 4> peerAddress{};
  std::uint16_t peerPort = 0;
  std::array<std::uint32_t, 4> localAddress{};
  std::uint16_t localPort = 0;
};

// The ends of a connected TCP socket; nullopt for anything else. An IPv6
// connection between IPv4-mapped addresses is given as IPv4, where the
// system keeps the other end.
std::optional<ConnectionEnds> connectionEnds(Socket s);

// The IPv6 form of an IPv4 address (network byte order), as a dual-stack
// socket keeps it.
std::array<std::uint32_t, 4> v4MappedAddress(std::uint32_t v4);

// An IPv4 connection as a dual-stack IPv6 socket at the other end keeps it.
ConnectionEnds dualStackEnds(ConnectionEnds ends);

// The owner of the socket whose own end is the connection's peer end and
// whose other end is ours, from the text of a Linux /proc/net/tcp or tcp6
// table; nullopt when the table has no such line.
std::optional<std::uint32_t> ownerInTable(std::string_view table, const ConnectionEnds& ends);

// Whether the tables name one owner for both sockets of the connection: our
// own end's socket (in `tcp`) and the peer's (in `tcp`, or in `tcp6` as a
// dual-stack socket). Any line missing is false.
bool sameOwnerInTables(std::string_view tcp, std::string_view tcp6, const ConnectionEnds& ends);
// The same, with the IPv6 table read only when `tcp` lacks the peer's
// socket (most peers are in it); `readTcp6` gives nullopt when unreadable.
bool sameOwnerInTables(std::string_view tcp, const std::function<std::optional<std::string>()>& readTcp6,
                       const ConnectionEnds& ends);

#if defined(_WIN32)

// One connection of the system's IPv4 TCP table (GetExtendedTcpTable):
// addresses in network byte order, ports in host order, and the id of the
// process that owns the socket.
struct TcpTableRow {
  std::uint32_t localAddress = 0;
  std::uint16_t localPort = 0;
  std::uint32_t remoteAddress = 0;
  std::uint16_t remotePort = 0;
  std::uint32_t process = 0;
};

// The process owning the socket whose own end is the connection's peer end
// and whose other end is ours; nullopt when the table has none.
std::optional<std::uint32_t> processInTable(std::span<const TcpTableRow> rows, const ConnectionEnds& ends);

// processInTable over the system's own table, read with a bound on size.
std::optional<std::uint32_t> processByTable(const ConnectionEnds& ends);

// Whether this program runs under Wine, whose TCP table names no owning
// process: there the peer is checked as on Linux, by the owners in the
// kernel's own tables, read through Wine's path to the host's files.
bool runsUnderWine();

// sameOwnerInTables over the host's tables; false when they cannot be read
// within the size bound.
bool sameOwnerByHostTables(const ConnectionEnds& ends);

#else

// The owner of the socket whose own end is the connection's peer end and
// whose other end is ours, from the kernel's socket diagnostics; nullopt
// when the query fails or finds no such socket.
std::optional<std::uint32_t> ownerByDiagnostics(const ConnectionEnds& ends);

// ownerInTable over the system's own table, read with a bound on size and
// time.
std::optional<std::uint32_t> ownerByTable(const ConnectionEnds& ends);

#endif

}  // namespace zova::platform
