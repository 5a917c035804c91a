#include "app/front_door.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatch.h"
#include "app/loopback_server.h"
#include "app/static_files.h"
#include "core/records_json.h"

namespace zova::app {
namespace {

constexpr std::string_view kWrongHost = "Sai địa chỉ ứng dụng";
constexpr std::string_view kBadSession = "Phiên ứng dụng không hợp lệ";
constexpr std::string_view kBadRequest = "Yêu cầu không hợp lệ";
constexpr std::string_view kApiPrefix = "/api/";

// Sets a header to one value, replacing any earlier one.
void replaceHeader(httplib::Response& res, const std::string& key, const std::string& value) {
  res.headers.erase(key);
  res.set_header(key, value);
}

void setProtectiveHeaders(httplib::Response& res) {
  replaceHeader(res, "X-Content-Type-Options", "nosniff");
  replaceHeader(res, "Referrer-Policy", "no-referrer");
  replaceHeader(res, "Cache-Control", "no-store");
  replaceHeader(res, "Content-Security-Policy",
                "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
}

// A body left unread would be taken for the next request on this
// connection, so the connection ends with this answer.
void refuseUnread(httplib::Response& res, const httplib::ContentReader* body, int status, std::string_view message) {
  answerError(res, status, message);
  if (body != nullptr) LoopbackServer::closeAfterAnswer(res);
}

bool admitted(const App& app, const httplib::Request& req) {
  if (req.method != "POST") return false;
  // A missing header reads as empty, which never equals the token.
  if (req.get_header_value("X-ZOVA-App") != app.token) return false;
  std::string origin = req.get_header_value("Origin");
  return origin.empty() || origin == "http://" + app.host;
}

// At most kMaxInputBytes of the body; `complete` tells whether that was all.
std::string readInput(const httplib::ContentReader& body, bool& complete) {
  std::string text;
  complete = true;
  body([&](const char* data, std::size_t length) {
    std::size_t room = kMaxInputBytes - text.size();
    text.append(data, std::min(length, room));
    if (length > room) complete = false;
    return complete;
  });
  return text;
}

Result<Input> decodeInput(const httplib::ContentReader* body, httplib::Response& res) {
  if (body == nullptr) return fail(std::string(kBadRequest));
  bool complete = true;
  std::string text = readInput(*body, complete);
  if (!complete) LoopbackServer::closeAfterAnswer(res);
  if (text.empty()) return fail(std::string(kBadRequest));
  auto input = decode<Input>(text);
  if (!input) return fail(std::string(kBadRequest));
  return input;
}

void runCommand(App& app, const httplib::Request& req, httplib::Response& res, Input input, std::stop_token cancel) {
  std::lock_guard lock(app.mu);
  app.lastSeen = std::chrono::steady_clock::now();
  std::string_view command = std::string_view(req.path).substr(kApiPrefix.size());
  auto answer = dispatch(app, res, req, std::move(cancel), command, std::move(input));
  if (!answer) {
    answerError(res, 400, answer.error().text());
  } else if (*answer) {
    res.status = 200;
    res.headers.erase("Content-Type");
    res.set_content(**answer + "\n", "application/json");
  }
}

}  // namespace

void answerError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  // Drop whatever a command may have set up for a download.
  res.headers.erase("Content-Disposition");
  res.headers.erase("Content-Length");
  replaceHeader(res, "X-Content-Type-Options", "nosniff");
  res.headers.erase("Content-Type");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void handler(App& app, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body,
             std::stop_token cancel) {
  if (req.get_header_value("Host") != app.host) {
    refuseUnread(res, body, 403, kWrongHost);
    return;
  }
  setProtectiveHeaders(res);
  if (!req.path.starts_with(kApiPrefix)) {
    if (req.method == "GET") {
      serveStatic(req, res);
    } else {
      refuseUnread(res, body, 405, "");
    }
    return;
  }
  if (!admitted(app, req)) {
    refuseUnread(res, body, 403, kBadSession);
    return;
  }
  auto input = decodeInput(body, res);
  if (!input) {
    answerError(res, 400, input.error().text());
    return;
  }
  runCommand(app, req, res, std::move(*input), std::move(cancel));
}

}  // namespace zova::app
