/*
 * Polls at a fixed tick until shutdown is raised, and stops the App when a check finds no job
 * running and the page quiet for too long.
 */
#include "app/watchdog.h"

#include <mutex>

namespace zova::app {

bool isIdle(App& app, std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit) {
  std::lock_guard lock(app.mu);
  return !app.progress.Running && now - app.lastSeen > limit;
}

void watchIdle(App& app, const ShutdownSignal& shutdown, IdleTimes times) {
  auto next = std::chrono::steady_clock::now() + times.tick;
  while (!shutdown.waitUntil(next)) {
    // Adding to the previous deadline keeps ticks evenly spaced however long a check takes.
    next += times.tick;
    if (isIdle(app, std::chrono::steady_clock::now(), times.limit)) {
      app.stop();
      return;
    }
  }
}

}  // namespace zova::app
