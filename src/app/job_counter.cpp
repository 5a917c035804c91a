/*
 * A count, guarded by a mutex, that `raise` and `lower` move by one. `lower` wakes the `waitIdle`
 * callers once the count reaches zero or below.
 */
#include "app/job_counter.h"

namespace zova::app {

void JobCounter::raise() {
  std::lock_guard lock(mu_);
  ++running_;
}

void JobCounter::lower() {
  std::lock_guard lock(mu_);
  --running_;
  if (running_ <= 0) changed_.notify_all();
}

int JobCounter::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

void JobCounter::waitIdle() const {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return running_ <= 0; });
}

}  // namespace zova::app
