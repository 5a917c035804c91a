#include "app/front_door.h"

#include <chrono>
#include <mutex>
#include <string>

#include "app/dispatch.h"
#include "app/handover.h"
#include "app/page_token.h"
#include "app/static_files.h"
#include "core/records_json.h"

namespace zova::app {
namespace {

constexpr std::string_view kWrongHost = "Sai địa chỉ ứng dụng";
constexpr std::string_view kBadSession = "Phiên ứng dụng không hợp lệ";
constexpr std::string_view kBadRequest = "Yêu cầu không hợp lệ";
constexpr std::string_view kApiPrefix = "/api/";

void setProtectiveHeaders(http::HttpResponse& res) {
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.headers.set("Referrer-Policy", "no-referrer");
  res.headers.set("Cache-Control", "no-store");
  res.headers.set("Content-Security-Policy",
                  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
}

bool rightHost(const App& app, const http::HttpRequest& req) { return req.headers.get("Host") == app.host; }

bool admitted(const App& app, const http::HttpRequest& req) {
  if (req.method != "POST") return false;
  // A missing header reads as empty, which never matches the token.
  if (!tokenMatches(req.headers.get("X-ZOVA-App"), app.token)) return false;
  std::string_view origin = req.headers.get("Origin");
  return origin.empty() || origin == "http://" + app.host;
}

// The body holds at most kMaxInputBytes; an object that does not end within
// them fails to decode.
Result<Input> decodeInput(const http::HttpRequest& req) {
  if (req.body.empty()) return fail(std::string(kBadRequest));
  auto input = decode<Input>(req.body);
  if (!input) return fail(std::string(kBadRequest));
  return input;
}

void runCommand(App& app, const http::HttpRequest& req, http::HttpResponse& res, Input input, std::stop_token cancel) {
  std::lock_guard lock(app.mu);
  app.lastSeen = std::chrono::steady_clock::now();
  std::string_view command = std::string_view(req.path).substr(kApiPrefix.size());
  auto answer = dispatch(app, res, req, std::move(cancel), command, std::move(input));
  if (!answer) {
    answerError(res, 400, answer.error().text());
  } else if (*answer) {
    res.status = 200;
    // Appended in place: a listing's answer has room for it, so the answer
    // is never copied on its way to the socket.
    std::string body = std::move(**answer);
    body.push_back('\n');
    res.setContent(std::move(body), "application/json");
  }
}

}  // namespace

void answerError(http::HttpResponse& res, int status, std::string_view message) {
  res.status = status;
  // Drop whatever a command may have set up for a download.
  res.headers.remove("Content-Disposition");
  res.headers.set("X-Content-Type-Options", "nosniff");
  res.setContent(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void handler(App& app, const http::HttpRequest& req, http::HttpResponse& res, std::stop_token cancel) {
  if (!rightHost(app, req)) {
    answerError(res, 403, kWrongHost);
    return;
  }
  setProtectiveHeaders(res);
  if (!req.path.starts_with(kApiPrefix)) {
    if (req.method == "GET") {
      serveStatic(req, res);
    } else {
      answerError(res, 405, "");
    }
    return;
  }
  if (!admitted(app, req)) {
    answerError(res, 403, kBadSession);
    return;
  }
  if (req.path == kProbePath) {
    // A second start asking whether this copy answers to the token: answered
    // without the App lock, which a running export may hold for seconds.
    res.status = 200;
    res.setContent(std::string(kProbeAnswer), "text/plain; charset=utf-8");
    return;
  }
  auto input = decodeInput(req);
  if (!input) {
    answerError(res, 400, input.error().text());
    return;
  }
  runCommand(app, req, res, std::move(*input), std::move(cancel));
}

void refusal(const App& app, const http::HttpRequest& req, bool headRead, int status, http::HttpResponse& res) {
  if (headRead && !rightHost(app, req)) {
    answerError(res, 403, kWrongHost);
    return;
  }
  setProtectiveHeaders(res);
  answerError(res, status, kBadRequest);
}

}  // namespace zova::app
