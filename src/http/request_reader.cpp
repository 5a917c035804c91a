#include "http/request_reader.h"

#include <algorithm>
#include <charconv>

namespace zova::http {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::size_t kMaxMethodBytes = 32;

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::ranges::all_of(s, isTokenChar); }

// Visible ASCII only: a browser percent-encodes everything else.
bool isTarget(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c > 0x20 && c < 0x7f; });
}

// A field value may hold any byte but the controls (tab aside).
bool isFieldValue(std::string_view s) {
  return std::ranges::all_of(s, [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a "Connection" value names the token `option`.
bool namesOption(std::string_view value, std::string_view option) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = trimBlanks(value.substr(0, comma));
    if (equalNoCase(item, option)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Splits off the next line ending in CRLF; false when a line holds a bare
// CR or LF.
bool nextLine(std::string_view& rest, std::string_view& line) {
  std::size_t end = rest.find("\r\n");
  line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  return line.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

RequestReader::Step RequestReader::take(std::string_view bytes, std::size_t& used) {
  used = 0;
  if (refusal_ != 0) return Step::Refused;
  if (!bytes.empty()) started_ = true;
  if (!headRead_) {
    Step step = takeHead(bytes, used);
    if (step != Step::NeedMore || !headRead_) return step;
  }
  std::size_t bodyUsed = 0;
  Step step = takeBody(bytes.substr(used), bodyUsed);
  used += bodyUsed;
  return step;
}

RequestReader::Step RequestReader::takeHead(std::string_view bytes, std::size_t& used) {
  // The blank line may straddle what came before and these bytes.
  std::size_t searchFrom = head_.size() < 3 ? 0 : head_.size() - 3;
  std::size_t room = kMaxHeadBytes - head_.size();
  std::size_t taken = std::min(bytes.size(), room);
  head_.append(bytes.substr(0, taken));
  std::size_t end = head_.find(kHeadEnd, searchFrom);
  if (end == std::string::npos) {
    used = taken;
    return head_.size() >= kMaxHeadBytes ? refuse(431) : Step::NeedMore;
  }
  std::size_t headSize = end + kHeadEnd.size();
  used = taken - (head_.size() - headSize);
  head_.resize(headSize);
  if (!parseHead(std::string_view(head_).substr(0, end + 2))) return refuse(400);
  headRead_ = true;
  if (bodyLeft_ > kMaxBodyBytes) return refuse(413);
  head_ = std::string();
  return bodyLeft_ == 0 ? Step::Complete : Step::NeedMore;
}

RequestReader::Step RequestReader::takeBody(std::string_view bytes, std::size_t& used) {
  used = std::min(bytes.size(), bodyLeft_);
  std::size_t keep = std::min(used, kKeptBodyBytes - std::min(kKeptBodyBytes, request_.body.size()));
  request_.body.append(bytes.substr(0, keep));
  if (keep < used) request_.bodyCut = true;
  bodyLeft_ -= used;
  return bodyLeft_ == 0 ? Step::Complete : Step::NeedMore;
}

// `head` is every line of the head, each ending in CRLF, without the blank
// line.
bool RequestReader::parseHead(std::string_view head) {
  std::string_view line;
  if (!nextLine(head, line)) return false;
  std::size_t firstSpace = line.find(' ');
  std::size_t lastSpace = line.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return false;
  std::string_view method = line.substr(0, firstSpace);
  std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  std::string_view version = line.substr(lastSpace + 1);
  if (!isToken(method) || method.size() > kMaxMethodBytes || !isTarget(target)) return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  request_.method = method;
  request_.target = target;
  request_.path = decodePath(target);

  while (!head.empty()) {
    if (!nextLine(head, line)) return false;
    std::size_t colon = line.find(':');
    // A line folded onto the one before begins with a blank: refused, as is
    // a name with a blank before its colon.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
    std::string_view value = trimBlanks(line.substr(colon + 1));
    if (!isFieldValue(value)) return false;
    request_.headers.add(std::string(line.substr(0, colon)), std::string(value));
  }

  const HttpHeaders& headers = request_.headers;
  // A body of another framing, or lengths that disagree, could be read two
  // ways; the program takes neither.
  if (headers.has("Transfer-Encoding") || headers.count("Host") > 1) return false;
  std::string_view length;
  for (const auto& [name, value] : headers.fields()) {
    if (!equalNoCase(name, "Content-Length")) continue;
    if (!length.empty() && length != value) return false;
    length = value;
  }
  if (!length.empty()) {
    if (length.size() > 18 || !std::ranges::all_of(length, [](char c) { return c >= '0' && c <= '9'; })) return false;
    std::from_chars(length.data(), length.data() + length.size(), bodyLeft_);
  }
  std::string_view connection = headers.get("Connection");
  keepAlive_ = version == "HTTP/1.1" && !namesOption(connection, "close");
  return true;
}

RequestReader::Step RequestReader::refuse(int status) {
  refusal_ = status;
  keepAlive_ = false;
  return Step::Refused;
}

}  // namespace zova::http
