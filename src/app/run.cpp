#include "app/run.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/front_door.h"
#include "app/handover.h"
#include "app/idle_memory_release.h"
#include "app/open_by_hand.h"
#include "app/shutdown_signal.h"
#include "app/stop_operation.h"
#include "http/loopback_server.h"
#include "platform/bounded_log.h"
#include "platform/folders.h"
#include "platform/memory_file.h"
#include "platform/peer_user.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "store/store.h"

namespace zova::app {
namespace {

Result<std::unique_ptr<store::DB>> openStore(const std::filesystem::path& file, std::chrono::milliseconds lockWait) {
  store::Options options;
  options.mode = 0600;
  options.lockTimeout = lockWait;
  auto db = store::open(file.string(), options);
  if (!db && db.error().is(store::kFileHeld)) return fail(Error::wrap(kStoreHeld + file.string(), db.error()));
  return db;
}

std::string pageUrl(std::string_view host, std::string_view token) {
  return "http://" + std::string(host) + "/#" + std::string(token);
}

// The error for a place another user owns, else `err` as it is.
Error ownerError(const Error& err, const char* message, const std::filesystem::path& place) {
  if (!err.is(platform::kOwnedByAnotherUser)) return err;
  return Error::wrap(message + place.string(), err);
}

// Gives the data folder and the store file, when there is one, their
// private modes; refused when another user owns either.
Status keepPrivate(const std::filesystem::path& folder, const std::filesystem::path& file) {
  if (auto st = platform::makeFolderPrivate(folder); !st)
    return fail(ownerError(st.error(), kForeignDataFolder, folder));
  if (auto st = platform::makeFilePrivate(file); !st) return fail(ownerError(st.error(), kForeignStoreFile, file));
  return {};
}

// Closes the store on every way out of run.
struct StoreCloser {
  store::DB& db;
  ~StoreCloser() { (void)db.close(); }
};

// After serving failed: end the job and the watchdog before the store closes.
void endTasks(App& app, StopState& state) {
  {
    std::lock_guard lock(app.mu);
    app.stopping = true;
    if (app.cancel) app.cancel();
  }
  state.shutdown.raise();
}

// Opens the page's window: a failure that leaves nobody able to open the
// page, or none.
std::optional<Error> openPageWindow(const std::string& url) {
  auto opened = platform::openWindow(url);
  if (opened) return std::nullopt;
  auto failure = Error::wrap(kWindowFailed + opened.error().text(), opened.error());
  // Only the user's own terminal may see the address: without one nobody
  // could open the page, and the program ends as on any start-up failure.
  if (!failure.is(platform::kNoBrowserStayedUp) || !platform::standardErrorIsTerminal()) return failure;
  reportOpenByHand(failure.text(), url);
  return std::nullopt;
}

// When the store is taken: a window on the copy that holds it, when that
// copy proves itself alive and ours; else the store-locked message.
Status openRunningCopy(const std::filesystem::path& dataFolder, std::chrono::milliseconds probeWait) {
  auto copy = liveCopy(dataFolder / kWindowFile, probeWait);
  if (copy && !openPageWindow(pageUrl(copy->host, copy->token))) return {};
  return fail(kStoreLocked);
}

}  // namespace

Status run(const RunSettings& settings) {
  auto config = platform::userConfigFolder();
  if (!config) return fail(config.error());
  auto dataFolder = *config / kVendorFolder / kDataFolder;
  if (auto made = platform::makePrivateFolders(dataFolder); !made) return made;
  auto storeFile = dataFolder / kStoreFile;
  if (auto kept = keepPrivate(dataFolder, storeFile); !kept) return kept;

  auto db = openStore(storeFile, settings.storeLockWait);
  if (!db && db.error().is(store::kTimeout)) return openRunningCopy(dataFolder, settings.probeWait);
  if (!db) return fail(db.error());
  StoreCloser closer{**db};
  if (auto kept = keepPrivate(dataFolder, storeFile); !kept) return kept;  // a new store file too

  auto made = newApp(**db, settings.origin);
  if (!made) return fail(made.error());
  App& app = **made;

  platform::BoundedLog refusals(dataFolder / kRefusalLog, kRefusalLogCap);
  IdleMemoryRelease memoryRelease;
  http::ServerSettings serverSettings;
  serverSettings.refusal = [&app](const http::HttpRequest& req, bool headRead, int status, http::HttpResponse& res) {
    refusal(app, req, headRead, status, res);
  };
  // Loopback is open to every user of the machine: only this user's own
  // processes are served at all, and each refusal's reason is kept for the
  // user to see.
  serverSettings.admission = [&refusals](platform::Socket connection) {
    auto check = platform::checkPeer(connection);
    if (!check.accepted) refusals.append(check.why);
    return check.accepted;
  };
  serverSettings.requestTaken = [&memoryRelease] { memoryRelease.requestCame(); };
  serverSettings.afterAnswer = [&memoryRelease](std::size_t answerBytes) { memoryRelease.afterAnswer(answerBytes); };
  http::LoopbackServer server([&app](const http::HttpRequest& req, http::HttpResponse& res,
                                     std::stop_token cancel) { handler(app, req, res, std::move(cancel)); },
                              std::move(serverSettings));
  auto port = server.bind();
  if (!port) return fail(port.error());
  app.host = "127.0.0.1:" + std::to_string(*port);
  // Removed before the store closes, while no other copy can have written its own.
  PublishedWindow published(dataFolder / kWindowFile, app.host, app.token);

  auto state = std::make_shared<StopState>();
  app.stop = makeStop(
      app,
      [&server, &memoryRelease, grace = settings.shutdownGrace] {
        memoryRelease.stop();
        server.shutdown(grace);
      },
      state);

  // The window opens while the page is already served: a browser is
  // watched for a moment to see that it stays open, and the page's first
  // request must not wait for that watch. A failure stops the program.
  std::optional<Error> windowFailure;
  std::thread window([&app, &windowFailure, url = pageUrl(app.host, app.token)] {
    windowFailure = openPageWindow(url);
    if (windowFailure) app.stop();
    // Statements a crash or a virus scan left behind: a look through the
    // temporary folder that the window need not wait for.
    platform::MemoryFile::removeLeftovers();
  });

  if (settings.serving) settings.serving(app);
  std::thread watchdog([&app, state, idle = settings.idle] { watchIdle(app, state->shutdown, idle); });
  auto served = server.serve();
  if (served) {
    state->shutdown.wait();
  } else {
    endTasks(app, *state);
  }
  window.join();
  watchdog.join();
  app.jobs.waitIdle();
  if (windowFailure) return fail(*windowFailure);
  return served;
}

}  // namespace zova::app
