#include "app/stop_operation.h"

namespace zova::app {

std::function<void()> makeStop(App& app, std::function<void()> shutdownServer, std::shared_ptr<StopState> state) {
  return [&app, shutdownServer = std::move(shutdownServer), state = std::move(state)] {
    std::call_once(state->once, [&] {
      {
        std::lock_guard lock(app.mu);
        app.stopping = true;  // a "sync" waiting for `mu` then starts nothing
        if (app.cancel) app.cancel();
      }
      shutdownServer();
      state->shutdown.raise();
    });
  };
}

}  // namespace zova::app
