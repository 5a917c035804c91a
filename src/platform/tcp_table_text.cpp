// The text of Linux's TCP socket tables (/proc/net/tcp and tcp6), read by
// the Linux build as its second way to a peer's owner and by the Windows
// build when it runs under Wine on Linux.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/peer_owner.h"

namespace zova::platform {
namespace {

// A 32-bit word whose bytes in memory are `bytes`, as network-order words
// are kept.
std::uint32_t wordOfBytes(const unsigned char (&bytes)[4]) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Formats the table's key of one end: "%08X:%04X" for IPv4, four words for
// IPv6, each word as the system stores it.
std::string tableKey(const std::array<std::uint32_t, 4>& words, std::uint16_t port, bool ipv6) {
  char text[48];
  int n = ipv6 ? std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                               static_cast<unsigned>(port))
               : std::snprintf(text, sizeof text, "%08X:%04X", words[0], static_cast<unsigned>(port));
  return std::string(text, static_cast<std::size_t>(n));
}

// The next blank-separated field of `line` from `at`.
std::string_view nextField(std::string_view line, std::size_t& at) {
  auto begin = line.find_first_not_of(' ', at);
  if (begin == std::string_view::npos) return {};
  auto end = line.find(' ', begin);
  if (end == std::string_view::npos) end = line.size();
  at = end;
  return line.substr(begin, end - begin);
}

// The uid of a table line whose local and remote ends are the given keys.
// Fields: slot, local, remote, state, queues, timer, retransmits, uid.
std::optional<std::uint32_t> lineOwner(std::string_view line, std::string_view local, std::string_view remote) {
  std::size_t at = 0;
  nextField(line, at);
  if (nextField(line, at) != local || nextField(line, at) != remote) return std::nullopt;
  for (int skip = 0; skip < 4; ++skip) nextField(line, at);
  auto uid = nextField(line, at);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
  if (ec != std::errc() || end != uid.data() + uid.size() || uid.empty()) return std::nullopt;
  return value;
}

// The connection seen from the other end: the peer's socket's view.
ConnectionEnds reversed(const ConnectionEnds& ends) {
  ConnectionEnds other = ends;
  other.peerAddress = ends.localAddress;
  other.peerPort = ends.localPort;
  other.localAddress = ends.peerAddress;
  other.localPort = ends.peerPort;
  return other;
}

}  // namespace

std::array<std::uint32_t, 4> v4MappedAddress(std::uint32_t v4) {
  const unsigned char ffff[4] = {0, 0, 0xff, 0xff};
  return {0, 0, wordOfBytes(ffff), v4};
}

ConnectionEnds dualStackEnds(ConnectionEnds ends) {
  ends.ipv6 = true;
  ends.peerAddress = v4MappedAddress(ends.peerAddress[0]);
  ends.localAddress = v4MappedAddress(ends.localAddress[0]);
  return ends;
}

std::optional<std::uint32_t> ownerInTable(std::string_view table, const ConnectionEnds& ends) {
  std::string local = tableKey(ends.peerAddress, ends.peerPort, ends.ipv6);
  std::string remote = tableKey(ends.localAddress, ends.localPort, ends.ipv6);
  while (!table.empty()) {
    auto end = table.find('\n');
    std::string_view line = table.substr(0, end);
    if (auto owner = lineOwner(line, local, remote)) return owner;
    if (end == std::string_view::npos) break;
    table.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool sameOwnerInTables(std::string_view tcp, const std::function<std::optional<std::string>()>& readTcp6,
                       const ConnectionEnds& ends) {
  if (ends.ipv6) return false;
  auto ours = ownerInTable(tcp, reversed(ends));
  if (!ours) return false;
  auto theirs = ownerInTable(tcp, ends);
  if (!theirs) {
    auto tcp6 = readTcp6();
    if (tcp6) theirs = ownerInTable(*tcp6, dualStackEnds(ends));
  }
  return theirs && *theirs == *ours;
}

bool sameOwnerInTables(std::string_view tcp, std::string_view tcp6, const ConnectionEnds& ends) {
  return sameOwnerInTables(tcp, [tcp6] { return std::optional<std::string>(tcp6); }, ends);
}

}  // namespace zova::platform
