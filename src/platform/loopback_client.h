// A client's side of a loopback TCP connection: one question to a port of
// this machine, asked only of a listener that belongs to this user.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/connection_io.h"

namespace zova::platform {

// A non-blocking connection to 127.0.0.1:`port` that child processes do not
// inherit, connected within `within`; fails when nothing listens there or
// the time runs out.
Result<Socket> connectLoopback(int port, std::chrono::milliseconds within);

// Connects to 127.0.0.1:`port` and, only when the other end belongs to this
// process's user (`peerIsThisUser`), sends `request` and reads the answer
// until the other side closes the connection. Fails when any of that does
// not happen within `within` in all, or the answer grows beyond `maxBytes`.
Result<std::string> askOwnLoopback(int port, std::string_view request, std::size_t maxBytes,
                                   std::chrono::milliseconds within);

}  // namespace zova::platform
