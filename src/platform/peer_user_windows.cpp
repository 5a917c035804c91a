// winsock2.h must come before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// After the socket headers, whose types these use.
#include <iphlpapi.h>
#include <tcpmib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/peer_owner.h"
#include "platform/peer_user.h"
#include "platform/process_user.h"

namespace zova::platform {
namespace {

constexpr std::size_t kTableLimit = 32u * 1024u * 1024u;  // bytes of the TCP table read at most

bool isConnectedTcp(SOCKET s) {
  WSAPROTOCOL_INFOW protocol{};
  int len = sizeof protocol;
  return ::getsockopt(s, SOL_SOCKET, SO_PROTOCOL_INFOW, reinterpret_cast<char*>(&protocol), &len) == 0 &&
         protocol.iSocketType == SOCK_STREAM && protocol.iProtocol == IPPROTO_TCP;
}

// One end as IPv4; an IPv4-mapped IPv6 address counts as its IPv4 address.
bool readEnd(const sockaddr_storage& addr, std::uint32_t& address, std::uint16_t& port) {
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    address = in.sin_addr.s_addr;
    port = ntohs(in.sin_port);
    return true;
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return false;
    std::memcpy(&address, in6.sin6_addr.s6_addr + 12, sizeof address);
    port = ntohs(in6.sin6_port);
    return true;
  }
  return false;
}

// The system's IPv4 TCP connections with their owning processes; empty when
// the table cannot be read within the size bound.
std::vector<TcpTableRow> tcpTable() {
  std::vector<std::byte> buffer;
  DWORD size = 64 * 1024;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the size query and the read: a few tries.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    if (size > kTableLimit) return {};
    buffer.resize(size);
    result = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (result != NO_ERROR) return {};
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  std::vector<TcpTableRow> rows;
  rows.reserve(table->dwNumEntries);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    rows.push_back({row.dwLocalAddr, ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwRemoteAddr,
                    ntohs(static_cast<u_short>(row.dwRemotePort)), row.dwOwningPid});
  }
  return rows;
}

// The whole text of a host file opened through Wine's path to the host's
// files, or nullopt when it cannot be read within kTableLimit bytes.
std::optional<std::string> hostFileText(const wchar_t* path) {
  HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char chunk[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) {
    text.append(chunk, got);
    if (text.size() > kTableLimit) {
      ok = false;
      break;
    }
  }
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace

std::optional<ConnectionEnds> connectionEnds(Socket s) {
  SOCKET sock = static_cast<SOCKET>(s);
  if (s == kNoSocket || !isConnectedTcp(sock)) return std::nullopt;
  sockaddr_storage local{}, peer{};
  int localLen = sizeof local, peerLen = sizeof peer;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
      ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
    return std::nullopt;
  }
  ConnectionEnds ends;
  if (!readEnd(local, ends.localAddress[0], ends.localPort) || !readEnd(peer, ends.peerAddress[0], ends.peerPort)) {
    return std::nullopt;
  }
  return ends;
}

std::optional<std::uint32_t> processInTable(std::span<const TcpTableRow> rows, const ConnectionEnds& ends) {
  if (ends.ipv6) return std::nullopt;
  for (const TcpTableRow& row : rows) {
    if (row.localAddress == ends.peerAddress[0] && row.localPort == ends.peerPort &&
        row.remoteAddress == ends.localAddress[0] && row.remotePort == ends.localPort) {
      return row.process;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> processByTable(const ConnectionEnds& ends) { return processInTable(tcpTable(), ends); }

bool runsUnderWine() {
  static const bool wine = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

bool sameOwnerByHostTables(const ConnectionEnds& ends) {
  auto tcp = hostFileText(L"\\\\?\\unix\\proc\\net\\tcp");
  if (!tcp) return false;
  // The peer may be a dual-stack socket, listed only in the IPv6 table.
  return sameOwnerInTables(
      *tcp, [] { return hostFileText(L"\\\\?\\unix\\proc\\net\\tcp6"); }, ends);
}

// Fails closed: a process whose owner cannot be read is refused like one of
// another user, with the call that failed named for the refusal log.
PeerCheck checkPeer(Socket connection) {
  auto ends = connectionEnds(connection);
  if (!ends) return {false, "not a connected TCP socket"};
  if (runsUnderWine()) {
    if (sameOwnerByHostTables(*ends)) return {true, {}};
    return {false, "another user, or no socket found in the host's tables"};
  }
  auto process = processByTable(*ends);
  if (!process) return {false, "GetExtendedTcpTable: no row for the other end"};
  ProcessUser user = processUser(*process);
  const std::string which = " (process " + std::to_string(*process) + ")";
  switch (user.kind) {
    case ProcessUser::Kind::kThisUser: return {true, {}};
    case ProcessUser::Kind::kAnotherUser: return {false, "another user" + which};
    case ProcessUser::Kind::kEnded: return {false, "the process has ended" + which};
    case ProcessUser::Kind::kUnreadable: break;
  }
  return {false, std::string(user.failedCall) + ": error " + std::to_string(user.error) + which};
}

}  // namespace zova::platform
