#include "app/handover.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/loopback_client.h"
#include "platform/private_file.h"

namespace zova::app {
namespace {

constexpr std::string_view kLoopbackPrefix = "127.0.0.1:";
constexpr std::size_t kTokenLength = 26;
// The probe's answer: a short head and the fixed text.
constexpr std::size_t kMaxProbeAnswer = 4096;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTokenChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); }

// 1-65535 written plainly; 0 for anything else.
int portOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || digits[0] == '0' || !std::ranges::all_of(digits, isDigit)) return 0;
  int port = 0;
  for (char c : digits) port = port * 10 + (c - '0');
  return port <= 65535 ? port : 0;
}

// The next line of `text` without its line feed; false when none ends.
bool takeLine(std::string_view& text, std::string_view& line) {
  auto end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

std::string probeRequest(const WindowAddress& copy) {
  return "POST " + std::string(kProbePath) + " HTTP/1.1\r\nHost: " + copy.host + "\r\nX-ZOVA-App: " + copy.token +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A 200 answer whose body, after the head, is exactly the fixed text.
bool provesToken(std::string_view answer) {
  auto headEnd = answer.find("\r\n\r\n");
  return answer.starts_with("HTTP/1.1 200 ") && headEnd != std::string_view::npos &&
         answer.substr(headEnd + 4) == kProbeAnswer;
}

}  // namespace

std::string windowFileText(std::string_view host, std::string_view token) {
  return std::string(host) + "\n" + std::string(token) + "\n";
}

std::optional<WindowAddress> parseWindowFile(std::string_view text) {
  if (text.size() > kMaxWindowFileBytes) return std::nullopt;
  std::string_view host;
  std::string_view token;
  if (!takeLine(text, host) || !takeLine(text, token) || !text.empty()) return std::nullopt;
  if (!host.starts_with(kLoopbackPrefix)) return std::nullopt;
  int port = portOf(host.substr(kLoopbackPrefix.size()));
  if (port == 0 || token.size() != kTokenLength || !std::ranges::all_of(token, isTokenChar)) return std::nullopt;
  return WindowAddress{std::string(host), port, std::string(token)};
}

PublishedWindow::PublishedWindow(std::filesystem::path file, std::string_view host, std::string_view token)
    : file_(std::move(file)) {
  written_ = platform::writePrivateFile(file_, windowFileText(host, token)).has_value();
}

PublishedWindow::~PublishedWindow() {
  std::error_code ignored;
  if (written_) std::filesystem::remove(file_, ignored);
}

std::optional<WindowAddress> liveCopy(const std::filesystem::path& file, std::chrono::milliseconds within) {
  auto text = platform::readPrivateFile(file, kMaxWindowFileBytes);
  if (!text) return std::nullopt;
  auto copy = parseWindowFile(*text);
  if (!copy) return std::nullopt;
  // Asked of the address in the file and of a listener of this user only,
  // which must answer to the token: a file a crash left names a port that
  // is closed now, or another program's that cannot answer so.
  auto answer = platform::askOwnLoopback(copy->port, probeRequest(*copy), kMaxProbeAnswer, within);
  if (!answer || !provesToken(*answer)) return std::nullopt;
  return copy;
}

}  // namespace zova::app
