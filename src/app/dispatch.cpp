#include "app/dispatch.h"

#include <string>

#include "app/account_lookup.h"
#include "app/export_command.h"
#include "app/messages.h"
#include "app/parse_range.h"
#include "app/signin.h"
#include "app/sync_command.h"

namespace zova::app {
namespace {

// How one command is routed.
struct Route {
  std::string_view name;
  bool refusedWhileBusy;  // refused while a sync job runs
  bool needsAccount;      // works on the chosen account (a Scope)
  bool needsRange;        // reads Kind, From and To
  CommandFn run;
};

// In routing order: the program commands, the sign-in commands (which
// change who is signed in), then the account-scoped commands.
constexpr Route kRoutes[] = {
    {"exit", false, false, false, &runExit},        {"state", false, false, false, &runState},
    {"cancel", false, false, false, &runCancel},    {"connect", true, false, false, &runConnect},
    {"logout", true, false, false, &runLogout},     {"login", true, false, false, &runLogin},
    {"list", false, true, true, &runList},          {"export", false, true, true, &runExport},
    {"sync", true, true, true, &runSync},           {"detail", false, true, false, &runDetail},
    {"original", false, true, false, &runOriginal},
};

// The route of `name`; null for a name no command has.
const Route* routeFor(std::string_view name) {
  for (const auto& route : kRoutes) {
    if (route.name == name) return &route;
  }
  return nullptr;
}

}  // namespace

Result<CommandAnswer> dispatch(App& app, http::HttpResponse& res, const http::HttpRequest& req, std::stop_token cancel,
                               std::string_view name, Input input) {
  const Route* route = routeFor(name);
  if (route == nullptr) {
    // Any other name still needs an account, then it is refused.
    if (!lookupAccount(app.id, input.Account)) return fail(std::string(kChooseAccount));
    return fail(std::string(kUnknownCommand));
  }
  if (route->refusedWhileBusy && app.progress.Running) return fail(std::string(kBusy));

  CommandCall call{app, res, req, std::move(cancel), input, Scope{}};
  if (route->needsAccount) {
    auto scope = lookupAccount(app.id, input.Account);
    if (!scope) return fail(std::string(kChooseAccount));
    call.scope = std::move(*scope);
  }
  if (route->needsRange) {
    if (auto range = parseRange(input); !range) return fail(range.error());
  }
  return route->run(call);
}

}  // namespace zova::app
