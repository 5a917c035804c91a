// The running program as the sync job sees it: progress changes and the
// sign-off, each under the App lock, taken briefly.
#pragma once

#include "app/app.h"
#include "sync/job.h"

namespace zova::app {

class AppJobHost : public sync::JobHost {
 public:
  explicit AppJobHost(App& app) : app_(app) {}

  void update(const sync::Change& change) override;
  void clearRemote() override;

 private:
  App& app_;
};

}  // namespace zova::app
