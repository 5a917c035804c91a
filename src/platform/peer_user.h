// Who is at the other end of an accepted loopback connection.
#pragma once

#include <string>

#include "platform/connection_io.h"

namespace zova::platform {

// Whether a connection is served and, when it is not, why: the call that
// failed and its error code, or "another user". Never the request's bytes.
struct PeerCheck {
  bool accepted = false;
  std::string why;
};

// peerIsThisUser, with the reason for a refusal.
PeerCheck checkPeer(Socket connection);

// True only when the socket at the other end of the accepted TCP connection
// `connection` (both ends on this machine) belongs to this process's
// effective user. Any doubt is false: not a TCP connection, no answer from
// the system in time, or no socket found for the other end.
inline bool peerIsThisUser(Socket connection) { return checkPeer(connection).accepted; }

}  // namespace zova::platform
