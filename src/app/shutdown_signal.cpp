/*
 * Implements the one-shot signal with a flag guarded by a mutex and a condition variable: raise
 * sets the flag and wakes every waiter.
 */
#include "app/shutdown_signal.h"

namespace zova::app {

void ShutdownSignal::raise() {
  std::lock_guard lock(mu_);
  raised_ = true;
  cv_.notify_all();
}

bool ShutdownSignal::raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

void ShutdownSignal::wait() const {
  std::unique_lock lock(mu_);
  // The predicate returns at once when raise came before the wait.
  cv_.wait(lock, [this] { return raised_; });
}

bool ShutdownSignal::waitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return raised_; });
}

}  // namespace zova::app
