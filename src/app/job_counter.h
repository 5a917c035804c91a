// A counter of running jobs that can be waited on until it is back to zero.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zova::app {

class JobCounter {
 public:
  void raise();
  void lower();
  int running() const;
  // Blocks until no job runs.
  void waitIdle() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace zova::app
