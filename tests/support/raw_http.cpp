/*
 * Speaks HTTP/1.1 by hand over a loopback TCP socket, sending bytes exactly as given and returning
 * the status, headers and body as received. RawConnection pairs a send loop with a receive buffer
 * that fill grows. readAnswer parses one answer at a time off the front of that buffer and leaves
 * any rest for the next call. rawRequest and stateRequest build request text. residentMemory and
 * mappedFileResident read a process's memory use from Linux's /proc files.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>

namespace zova::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Compares ASCII letters case-insensitively; strings of different length never match.
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Strips only spaces and tabs at both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Needs at least one leading digit and ignores what follows, so "12abc" gives 12 and "abc" gives
// nothing. Base 16 is used to read chunk sizes.
std::optional<std::size_t> number(std::string_view s, int base = 10) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return n;
}

// Clamped at 0, so a passed deadline makes poll return at once; a negative value would make poll
// wait forever.
int millisecondsLeft(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// The status line and header lines of `head` (without the blank line).
RawAnswer parseHead(std::string_view head) {
  RawAnswer answer;
  auto lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11, giving 200. Any other first line leaves
  // status 0.
  if (statusLine.starts_with("HTTP/1.") && statusLine.size() >= 12) {
    answer.status = static_cast<int>(number(statusLine.substr(9, 3)).value_or(0));
  }
  while (lineEnd != std::string_view::npos) {
    // Skips the CRLF that ended the previous line. Lines without a colon are dropped, and repeated
    // headers are all kept in order.
    head.remove_prefix(lineEnd + 2);
    lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return answer;
}

}  // namespace

// Returns the first match by case-insensitive name, or "" when there is none, so a missing header
// and an empty one look alike.
std::string RawAnswer::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) return v;
  }
  return "";
}

// Counts duplicates, which header() would hide.
std::size_t RawAnswer::headerCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(headers, [&](const auto& h) { return sameName(h.first, name); }));
}

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed socket or connect leaves fd_ at -1, and send and fill then return false.
  if (fd_ < 0) return;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

RawConnection::~RawConnection() { close(); }

// The source's fd_ becomes -1, so its destructor closes nothing.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peerClosed_(other.peerClosed_), buffer_(std::move(other.buffer_)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    peerClosed_ = other.peerClosed_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawConnection::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  while (!bytes.empty()) {
    if (fd_ < 0 || peerClosed_) return false;
    pollfd p{fd_, POLLOUT, 0};
    // The timeout covers the whole send; after a partial send the loop goes on with the time that
    // is left.
    if (::poll(&p, 1, millisecondsLeft(until)) <= 0) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE rather than a SIGPIPE that would end
    // the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      // Only EPIPE and ECONNRESET mark the peer as closed; other errors just fail this call.
      peerClosed_ = errno == EPIPE || errno == ECONNRESET;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Does one recv of up to 64 KiB per call. It returns true when bytes arrived or the read was
// interrupted. It returns false on time-out, on no socket, or on end of stream or reset; the last
// two also set peerClosed_.
bool RawConnection::fill(std::chrono::milliseconds timeout) {
  // Even after a failed send (a reset), what arrived before it is read.
  if (fd_ < 0) return false;
  // POLLRDHUP also wakes on the peer's shutdown, so the recv below sees the end of stream without
  // waiting out the timeout.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  peerClosed_ = true;  // end of stream, or reset
  return false;
}

std::optional<RawAnswer> RawConnection::readAnswer(std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  // Each wait gets only what is left of one deadline, so the whole answer must arrive within
  // timeout.
  auto more = [&] { return fill(std::chrono::milliseconds(millisecondsLeft(until))); };
  for (;;) {
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!more()) return std::nullopt;
    }
    RawAnswer answer = parseHead(std::string_view(buffer_).substr(0, headEnd));
    std::size_t at = headEnd + 4;
    // Informational answers such as 100 Continue are dropped, and the next head is read.
    if (answer.status >= 100 && answer.status < 200) {
      buffer_.erase(0, at);
      continue;
    }
    // Content-Length wins over Transfer-Encoding when both are present.
    if (auto length = number(answer.header("Content-Length"))) {
      while (buffer_.size() < at + *length) {
        if (!more()) return std::nullopt;
      }
      answer.body = buffer_.substr(at, *length);
      buffer_.erase(0, at + *length);
      return answer;
    }
    if (sameName(answer.header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        std::size_t sizeEnd;
        while ((sizeEnd = buffer_.find("\r\n", at)) == std::string::npos) {
          if (!more()) return std::nullopt;
        }
        auto size = number(std::string_view(buffer_).substr(at, sizeEnd - at), 16);
        if (!size) return std::nullopt;
        // Trace of "5\r\nhello\r\n0\r\n\r\n": size 5 puts dataEnd just past "hello\r\n". The
        // size-0 chunk's dataEnd then covers the final CRLF, and the loop ends.
        std::size_t dataEnd = sizeEnd + 2 + *size + 2;
        while (buffer_.size() < dataEnd) {
          if (!more()) return std::nullopt;
        }
        answer.body.append(buffer_, sizeEnd + 2, *size);
        at = dataEnd;
        if (*size == 0) break;
      }
      // Bytes past this answer stay buffered for the next readAnswer.
      buffer_.erase(0, at);
      return answer;
    }
    // Neither: the body runs to the end of the connection.
    while (more()) {
    }
    // If the deadline stopped the reads rather than the peer closing, the body may be incomplete,
    // so no answer is given.
    if (!peerClosed_) return std::nullopt;
    answer.body = buffer_.substr(at);
    buffer_.clear();
    return answer;
  }
}

// Reads and keeps any bytes still arriving until the peer closes, the socket is gone or the
// deadline passes. Returns true only if the peer closed.
bool RawConnection::waitForClose(std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    fill(std::chrono::milliseconds(millisecondsLeft(until)));
    if (peerClosed_ || fd_ < 0 || millisecondsLeft(until) == 0) return peerClosed_;
  }
}

std::string rawRequest(std::string_view method, std::string_view target, std::string_view host,
                       const std::vector<std::string>& headers, std::string_view body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n");
  for (const auto& h : headers) out.append(h).append("\r\n");
  // A POST always carries Content-Length, "0" for an empty body. Each entry of headers is a whole
  // "Name: value" line.
  if (!body.empty() || method == "POST")
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

std::string stateRequest(std::string_view host, std::string_view token) {
  // The token goes in the X-ZOVA-App header, and the body is an empty JSON object.
  return rawRequest("POST", "/api/state", host, {"X-ZOVA-App: " + std::string(token), "Content-Type: application/json"},
                    "{}");
}

namespace {

// The size in bytes of a "/proc" line "<name> <n> kB" that starts with name.
std::optional<std::size_t> kibField(std::string_view line, std::string_view name) {
  // "VmRSS:    1234 kB" gives 1234 KiB, returned as 1263616 bytes.
  if (!line.starts_with(name)) return std::nullopt;
  std::string_view rest = trim(line.substr(name.size()));
  auto kib = number(rest.substr(0, rest.find(' ')));
  return kib ? std::optional<std::size_t>(*kib * 1024) : std::nullopt;
}

}  // namespace

// VmRSS and VmHWM must both appear or nothing is returned. RssAnon is optional and keeps its
// default when absent.
std::optional<ResidentMemory> residentMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  ResidentMemory memory;
  bool now = false, peak = false;
  std::string line;
  while (std::getline(status, line)) {
    if (auto v = kibField(line, "VmRSS:")) memory.now = *v, now = true;
    if (auto v = kibField(line, "VmHWM:")) memory.peak = *v, peak = true;
    if (auto v = kibField(line, "RssAnon:")) memory.anonymous = *v;
  }
  if (!now || !peak) return std::nullopt;
  return memory;
}

std::optional<std::size_t> mappedFileResident(pid_t pid, std::string_view name) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  if (!smaps) return std::nullopt;
  std::size_t total = 0;
  bool inFile = false;  // the lines that follow belong to a mapping of the file
  std::string line;
  while (std::getline(smaps, line)) {
    // A mapping's first line starts with its address range, in lower-case hex.
    std::string_view range = std::string_view(line).substr(0, line.find(' '));
    // A mapping's header starts like "7f3a1000-7f3a5000", only hex digits and a dash; field lines
    // such as "Rss:" fail this test.
    bool first = range.find('-') != std::string_view::npos && std::ranges::all_of(range, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
    if (first) {
      // The mapping counts as the file's when its line ends with name, so a path suffix matches
      // too.
      inFile = std::string_view(line).ends_with(name);
      continue;
    }
    if (auto v = kibField(line, "Rss:"); v && inFile) total += *v;
  }
  // Sums Rss over every mapping of the file; 0 when there is none.
  return total;
}

}  // namespace zova::testing
