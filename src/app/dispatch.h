// Routing of the page's commands, with the checks that several commands
// share: the busy test, the account lookup and the period check.
#pragma once

#include <stop_token>
#include <string_view>

#include "app/app.h"
#include "app/command.h"
#include "core/error.h"
#include "core/records.h"
#include "http/http_message.h"

namespace zova::app {

// Runs the command `name` (compared exactly) with `input`. Called by the
// front door with `mu` held; never takes `mu` itself. Gives the JSON answer,
// none after a file download, or the error the page shows.
Result<CommandAnswer> dispatch(App& app, http::HttpResponse& res, const http::HttpRequest& req, std::stop_token cancel,
                               std::string_view name, Input input);

}  // namespace zova::app
