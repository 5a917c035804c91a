// The idle watchdog: stops the program once the page has been gone for a
// while and no job runs.
#pragma once

#include <chrono>

#include "app/app.h"
#include "app/shutdown_signal.h"

namespace zova::app {

struct IdleTimes {
  std::chrono::milliseconds tick = std::chrono::seconds(60);  // how often to check
  std::chrono::milliseconds limit = std::chrono::minutes(5);  // idle once strictly more has passed
};

// No sync job runs and strictly more than `limit` has passed since the last
// admitted API command. Takes `mu` briefly.
bool isIdle(App& app, std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit);

// Checks at every tick until the shutdown signal is raised; when a check
// finds the program idle, calls `stop` of the App and ends.
void watchIdle(App& app, const ShutdownSignal& shutdown, IdleTimes times);

}  // namespace zova::app
