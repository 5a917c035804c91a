/*
 * Counts incoming requests so that a worker that has just written a large answer can wait under
 * `mu_` until no request comes for `quietFor`, or until `waitLimit` passes, and then call the
 * release function outside the lock. `stop` ends every wait without a release.
 */
#include "app/idle_memory_release.h"

#include <utility>

namespace zova::app {

IdleMemoryRelease::IdleMemoryRelease(ReleaseTimes times, std::function<void()> release)
    : times_(times), release_(std::move(release)) {}

void IdleMemoryRelease::requestCame() {
  {
    std::lock_guard lock(mu_);
    ++requests_;
  }
  wake_.notify_all();
}

void IdleMemoryRelease::afterAnswer(std::size_t answerBytes) {
  if (answerBytes < kReleaseAfterBytes) return;
  std::unique_lock lock(mu_);
  if (waiters_ >= kReleaseWaiters) return;
  ++waiters_;
  const auto until = std::chrono::steady_clock::now() + times_.waitLimit;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    // Each round snapshots the count. A new request ends the round early and starts another, so a
    // steady stream of requests keeps looping until `until`.
    const std::uint64_t seen = requests_;
    if (!wake_.wait_for(lock, times_.quietFor, [&] { return requests_ != seen || stopping_; })) {
      break;  // quiet
    }
  }
  --waiters_;
  if (stopping_) return;
  lock.unlock();
  release_();
}

void IdleMemoryRelease::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
}

}  // namespace zova::app
