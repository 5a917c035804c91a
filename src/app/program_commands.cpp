// The commands on the running program: "state", "exit" and "cancel".
#include <thread>

#include "app/command.h"
#include "core/records_json.h"
#include "core/version.h"

namespace zova::app {

Result<CommandAnswer> runState(CommandCall& call) {
  const App& app = call.app;
  json::Writer w;
  w.beginObject();
  w.key("identity");
  writeJSON(w, app.id);
  w.key("online").boolean(app.remote != nullptr);
  w.key("progress");
  writeJSON(w, app.progress);
  w.key("version").string(versionText());
  w.endObject();
  return w.take();
}

Result<CommandAnswer> runExit(CommandCall& call) {
  App& app = call.app;
  app.stopping = true;
  if (app.cancel) app.cancel();
  // The stop operation takes `mu`, which this command holds until its
  // answer is built, so it runs on a task of its own.
  if (app.stop) std::thread(app.stop).detach();
  return std::string("true");
}

Result<CommandAnswer> runCancel(CommandCall& call) {
  if (call.app.cancel) call.app.cancel();
  return std::string("true");
}

}  // namespace zova::app
