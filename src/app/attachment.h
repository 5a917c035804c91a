// File downloads answered by commands.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "http/http_message.h"

namespace zova::app {

// Answers with `bytes` as a download (status 200): "Content-Type" is
// `contentType`, "Content-Disposition" is attachment; filename="<name>"
// with the name quoted. The whole answer is built here and written by the
// server when the command returns, so there is no write error to report.
Status attachment(http::HttpResponse& res, std::string bytes, std::string_view fileName, std::string_view contentType);

// `name` in double quotes, with a backslash before any quote or backslash
// and escapes for control characters.
std::string quoteFileName(std::string_view name);

}  // namespace zova::app
