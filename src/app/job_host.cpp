/*
 * Passes the sync job's progress changes and remote reset into App, each under `App::mu`.
 */
#include "app/job_host.h"

#include <mutex>

namespace zova::app {

void AppJobHost::update(const sync::Change& change) {
  std::lock_guard lock(app_.mu);
  change(app_.progress);
}

void AppJobHost::clearRemote() {
  std::lock_guard lock(app_.mu);
  app_.remote.reset();
}

}  // namespace zova::app
