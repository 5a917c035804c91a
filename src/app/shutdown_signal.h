// A one-shot signal: raised once, seen by every waiter, never lowered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zova::app {

class ShutdownSignal {
 public:
  void raise();
  bool raised() const;
  void wait() const;
  // Waits until the signal is raised or `deadline` passes; true when raised.
  bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

}  // namespace zova::app
