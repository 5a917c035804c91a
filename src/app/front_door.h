// The front door: every HTTP request of the loopback listener comes here.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string_view>

#include "app/app.h"
#include "http/http_message.h"

namespace zova::app {

// How much of an API request's body is read.
inline constexpr std::size_t kMaxInputBytes = http::kKeptBodyBytes;

// Admits only requests addressed to `host`, puts the protective headers on
// every admitted answer, serves the page files, and runs an API command
// ("/api/" + name) only for a POST with the page token (and the program's
// own origin, when one is named): its input is decoded first, then the App
// lock is taken for the command and the building of its whole answer.
void handler(App& app, const http::HttpRequest& req, http::HttpResponse& res, std::stop_token cancel);

// The answer to a request the server could not read (`status` 400, 413 or
// 431): a wrong Host, when the head was read, gets the wrong-host refusal;
// anything else the status with the protective headers and the bad-request
// message.
void refusal(const App& app, const http::HttpRequest& req, bool headRead, int status, http::HttpResponse& res);

// The plain-text error answer: `status`, the message and one line feed.
void answerError(http::HttpResponse& res, int status, std::string_view message);

}  // namespace zova::app
