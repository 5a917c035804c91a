// Who is at the other end of an accepted loopback connection.
#pragma once

#include "platform/connection_io.h"

namespace zova::platform {

// True only when the socket at the other end of the accepted TCP connection
// `connection` (both ends on this machine) belongs to this process's
// effective user. Any doubt is false: not a TCP connection, no answer from
// the system in time, or no socket found for the other end.
bool peerIsThisUser(Socket connection);

}  // namespace zova::platform
