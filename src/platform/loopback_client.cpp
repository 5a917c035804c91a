/*
 * Asks one question of a loopback listener and reads its whole answer under a single deadline. The
 * deadline is fixed once, and the send and every read wait only for the time left. Nothing is sent
 * until the peer is confirmed as this user.
 */
#include "platform/loopback_client.h"

#include <array>
#include <span>

#include "platform/peer_user.h"

namespace zova::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left(Clock::time_point until) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
}

// Reads until the other side closes, `maxBytes` are exceeded or `until`.
Result<std::string> readToEnd(Socket sock, std::size_t maxBytes, Clock::time_point until) {
  Doorbell bell;
  std::string answer;
  std::array<char, 4096> buf{};
  while (true) {
    SocketWatch watch{sock, true};
    // The time left is checked before waiting, so a passed deadline fails at once instead of
    // becoming a zero or negative wait.
    if (left(until).count() <= 0 || waitSockets(std::span(&watch, 1), bell, left(until)) < 0) {
      return fail("loopback: no answer in time");
    }
    Received got = receiveAvailable(sock, buf.data(), buf.size());
    answer.append(buf.data(), got.count);
    // The limit is checked after appending, so the buffered answer can pass maxBytes by up to one
    // 4096-byte read before this fails.
    if (answer.size() > maxBytes) return fail("loopback: the answer is too long");
    if (got.ended) return answer;
  }
}

}  // namespace

Result<std::string> askOwnLoopback(int port, std::string_view request, std::size_t maxBytes,
                                   std::chrono::milliseconds within) {
  auto until = Clock::now() + within;
  auto sock = connectLoopback(port, within);
  if (!sock) return fail(sock.error());
  Result<std::string> answer = fail("loopback: the listener belongs to another user");
  // Nothing is sent to another user's listener.
  if (peerIsThisUser(*sock)) {
    answer = sendWhole(*sock, request, {}, left(until)) ? readToEnd(*sock, maxBytes, until)
                                                        : fail("loopback: the request could not be sent");
  }
  // The socket is closed on every path, the refused one included.
  closeSocket(*sock);
  return answer;
}

}  // namespace zova::platform
