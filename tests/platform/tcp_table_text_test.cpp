// Reading the owners of a connection's sockets from the text of Linux's TCP
// tables, as both builds do (the Windows one when it runs under Wine).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/peer_owner.h"

namespace zova::platform {
namespace {

std::uint32_t loopback() {
  const unsigned char bytes[4] = {127, 0, 0, 1};
  std::uint32_t word = 0;
  // Copying the bytes keeps them in the order 127, 0, 0, 1 in memory, whatever the machine's byte
  // order.
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A connection from 127.0.0.1:40000 (9C40) to our 127.0.0.1:8080 (1F90).
ConnectionEnds sampleEnds() {
  ConnectionEnds ends;
  ends.peerAddress = {loopback(), 0, 0, 0};
  ends.peerPort = 40000;
  ends.localAddress = {loopback(), 0, 0, 0};
  ends.localPort = 8080;
  return ends;
}

// Lines as /proc/net/tcp and tcp6 show them, columns trimmed after the uid.
const std::string kHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
// Our listener: local port 1F90 with an all-zero remote end. Its own end is never the peer's.
const std::string kListener = "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n";
// Our end of the connection: local port 8080, remote port 40000, uid 1000.
const std::string kOurs = "   1: 0100007F:1F90 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000\n";
// The peer's end: the same two ends swapped, owned by a different uid.
const std::string kPeers = "   2: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  65534\n";
const std::string kSameUserPeer = "   2: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000\n";
// This socket's own port, 9C41, is one past the peer's, so its uid 42 must never be taken for the
// peer's owner.
const std::string kOtherPort = "   3: 0100007F:9C41 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  42\n";
// The peer as a dual-stack IPv6 socket: IPv4-mapped addresses.
const std::string kDualStackPeer =
    "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:1F90 01 "
    "00000000:00000000 00:00000000 00000000  1000\n";

TEST(OwnerInTable, TakesTheUidOfTheLineWhoseOwnEndIsThePeer) {
  const struct {
    const char* what;
    std::string table;
    std::optional<std::uint32_t> owner;
  } cases[] = {
      {"peer's line among others", kHeader + kListener + kOurs + kOtherPort + kPeers, 65534},
      {"last line without its newline", kHeader + kOurs + kPeers.substr(0, kPeers.size() - 1), 65534},
      {"only our own end", kHeader + kListener + kOurs + kOtherPort, std::nullopt},
      {"uid cut off", kHeader + kPeers.substr(0, kPeers.find("65534")), std::nullopt},
      {"uid not a number", kHeader + "   2: 0100007F:9C40 0100007F:1F90 01 0:0 00:0 0 x65\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // The wanted line is the one whose local end equals the peer's address and port. The last line
  // may lack its newline. A cut-off or non-numeric uid gives nothing rather than a partial number.
  for (const auto& c : cases) EXPECT_EQ(ownerInTable(c.table, sampleEnds()), c.owner) << c.what;
}

TEST(SameOwnerInTables, OnlyOneOwnerOfBothEndsIsAccepted) {
  ConnectionEnds v6 = sampleEnds();
  // Marked IPv6, these ends must be refused in the case below, even though both lines match and
  // share uid 1000.
  v6.ipv6 = true;
  // `readsTcp6`: the IPv6 table is needed only when ours is found and the
  // IPv4 table lacks the peer.
  const struct {
    const char* what;
    std::string tcp, tcp6;
    ConnectionEnds ends;
    bool same;
    bool readsTcp6;
  } cases[] = {
      {"both ends of one user", kHeader + kListener + kOurs + kOtherPort + kSameUserPeer, kHeader, sampleEnds(), true,
       false},
      {"peer of another user", kHeader + kOurs + kPeers, kHeader, sampleEnds(), false, false},
      {"peer as a dual-stack socket of one user", kHeader + kOurs, kHeader + kDualStackPeer, sampleEnds(), true, true},
      {"peer nowhere", kHeader + kListener + kOurs + kOtherPort, kHeader, sampleEnds(), false, true},
      {"our own end missing", kHeader + kSameUserPeer, kHeader + kDualStackPeer, sampleEnds(), false, false},
      {"another user's socket on the peer's port only", kHeader + kOurs + kOtherPort, kHeader, sampleEnds(), false,
       true},
      {"an IPv6 connection", kHeader + kOurs + kSameUserPeer, kHeader, v6, false, false},
      {"empty tables", "", "", sampleEnds(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameOwnerInTables(c.tcp, c.tcp6, c.ends), c.same) << c.what;
    // In the second pass the IPv6 table comes through a callback that counts its calls, which
    // shows when the table is actually read.
    int reads = 0;
    auto readTcp6 = [&] {
      ++reads;
      return std::optional<std::string>(c.tcp6);
    };
    EXPECT_EQ(sameOwnerInTables(c.tcp, readTcp6, c.ends), c.same) << c.what;
    // For example, "both ends of one user" finds the peer in the IPv4 table and never calls the
    // callback. "Peer nowhere" finds ours but not the peer, and calls it once.
    EXPECT_EQ(reads, c.readsTcp6 ? 1 : 0) << c.what;
  }
}

TEST(SameOwnerInTables, AnUnreadableIPv6TableFindsNoDualStackPeer) {
  // A callback that returns no text acts as an IPv6 table without the peer. The answer then rests
  // on the IPv4 table alone.
  auto unreadable = [] { return std::optional<std::string>(); };
  EXPECT_FALSE(sameOwnerInTables(kHeader + kOurs, unreadable, sampleEnds()));
  EXPECT_TRUE(sameOwnerInTables(kHeader + kOurs + kSameUserPeer, unreadable, sampleEnds()));
}

}  // namespace
}  // namespace zova::platform
