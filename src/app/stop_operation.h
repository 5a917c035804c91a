// The stop operation shared by the "exit" command and the idle watchdog.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app/app.h"
#include "app/shutdown_signal.h"

namespace zova::app {

// What the stop operation shares with `run`. The operation may still be
// finishing on the "exit" command's own task after `run` has returned, so
// what it touches last lives as long as the operation itself.
struct StopState {
  std::once_flag once;
  ShutdownSignal shutdown;  // raised once the server has been shut down
};

// The stop operation for `stop` of the App: however often and from whatever
// task it is called, only the first call acts: under `mu` it marks the App
// as stopping (no job starts from then on) and cancels the job, then shuts
// the server down (outside `mu`) and raises the signal.
std::function<void()> makeStop(App& app, std::function<void()> shutdownServer, std::shared_ptr<StopState> state);

}  // namespace zova::app
