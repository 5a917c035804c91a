// What a command of the page is given and what it answers. Each command is
// a function of this shape; dispatch routes to it after the checks that
// several commands share.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "app/app.h"
#include "core/error.h"
#include "core/records.h"
#include "http/http_message.h"

namespace zova::app {

// A command's answer: encoded JSON, or none when the command has written a
// file download itself.
using CommandAnswer = std::optional<std::string>;

struct CommandCall {
  App& app;                      // `mu` is held for the whole command
  http::HttpResponse& response;  // for file downloads
  const http::HttpRequest& request;
  std::stop_token cancel;  // the request's cancellation
  const Input& input;
  Scope scope;  // the chosen account, for account-scoped commands
};

using CommandFn = Result<CommandAnswer> (*)(CommandCall& call);

// The commands on the running program and the local archive.
Result<CommandAnswer> runState(CommandCall& call);
Result<CommandAnswer> runExit(CommandCall& call);
Result<CommandAnswer> runCancel(CommandCall& call);
Result<CommandAnswer> runList(CommandCall& call);
Result<CommandAnswer> runDetail(CommandCall& call);
Result<CommandAnswer> runOriginal(CommandCall& call);

}  // namespace zova::app
