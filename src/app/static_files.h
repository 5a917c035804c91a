// The page's static files, served like an ordinary static-file handler
// rooted at the embedded folder ui/.
#pragma once

#include "http/http_message.h"

namespace zova::app {

// Answers a GET for a page file: "/" serves index.html, "/index.html" is
// redirected to "/", other names serve the file of that name with a content
// type from its extension, and anything else gets 404.
void serveStatic(const http::HttpRequest& req, http::HttpResponse& res);

}  // namespace zova::app
