#include "app/sync_command.h"

#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "app/job_host.h"
#include "app/messages.h"
#include "sync/job.h"

namespace zova::app {
namespace {

constexpr std::string_view kSyncOffline = "Đăng nhập ZOVA để đồng bộ.";
constexpr std::string_view kBadMode = "Nguồn đồng bộ không hợp lệ.";

bool modeAllowed(const std::string& mode, const Account& account) {
  return mode == "sync" || mode == "missing" || (mode == "source" && account.Source == "kho");
}

// Everything the job's task owns; released before the job counter is
// lowered, so that nothing of it outlives the program's wait for the job.
struct JobRun {
  std::stop_token stop;
  std::shared_ptr<remote::Remote> remote;
  Scope scope;
  Input input;
};

void runJob(App& app, std::unique_ptr<JobRun> run) {
  {
    AppJobHost host(app);
    auto job = std::move(run);
    sync::syncInvoices(job->stop, std::move(job->remote), std::move(job->scope), std::move(job->input), app.archive,
                       host);
  }
  app.jobs.lower();  // the job's very last action: the program may now close the store
}

}  // namespace

Result<CommandAnswer> runSync(CommandCall& call) {
  App& app = call.app;
  // Once the stop operation has begun nothing would cancel a new job, and
  // the program would wait for it.
  if (app.stopping) return fail(std::string(kBusy));
  if (!app.remote) return fail(std::string(kSyncOffline));
  if (!modeAllowed(call.input.Mode, call.scope.account)) return fail(std::string(kBadMode));

  std::stop_source source;
  auto run = std::make_unique<JobRun>(JobRun{source.get_token(), app.remote, call.scope, call.input});
  // The job waits for `mu`, held by this command, before its first progress
  // change, so starting it before the progress is set is safe; a task that
  // cannot start leaves everything as it was.
  app.jobs.raise();
  try {
    std::thread(runJob, std::ref(app), std::move(run)).detach();
  } catch (const std::exception& e) {
    app.jobs.lower();
    return fail(std::string(e.what()));
  }
  app.cancel = [source]() mutable { source.request_stop(); };
  app.progress = Progress{};
  app.progress.Running = true;
  app.progress.Stage = sync::kStageStarting;
  return std::string("true");
}

}  // namespace zova::app
