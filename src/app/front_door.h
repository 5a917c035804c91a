// The front door: every HTTP request of the loopback listener comes here.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <stop_token>
#include <string_view>

#include "app/app.h"

namespace zova::app {

// How much of an API request's body is read.
inline constexpr std::size_t kMaxInputBytes = 16384;

// Admits only requests addressed to `host`, puts the protective headers on
// every admitted answer, serves the page files, and runs an API command
// ("/api/" + name) only for a POST with the page token (and the program's
// own origin, when one is named): its input is decoded first, then the App
// lock is taken for the command and the building of its whole answer.
void handler(App& app, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* body,
             std::stop_token cancel);

// The plain-text error answer: `status`, the message and one line feed.
void answerError(httplib::Response& res, int status, std::string_view message);

}  // namespace zova::app
