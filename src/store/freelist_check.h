// The check of the stored freelist, on a thread of its own once the store is
// open, so that opening reads only the metas. It marks every page the trees
// reach, reading them through the file; a freelist that lists one of them, a
// meta page or a page twice (or a file without one) is rebuilt from what
// nothing reaches and committed at once. Writers wait for its verdict before
// they begin; readers never wait. It leaves the program's start the disk
// and the processor: it begins a second after the open, in the background
// priority (background.h), and goes on at the normal priority as soon as a
// writer comes to wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/error.h"

namespace zova::store::detail {

struct DBState;

class FreelistCheck {
 public:
  // Test seams: `hold` runs on the check's thread before it walks (it
  // should return once its token asks it to stop); `onWait` runs in a
  // writer about to wait for the verdict.
  struct Seams {
    std::function<void(std::stop_token)> hold;
    std::function<void()> onWait;
  };

  // Starts checking the meta in effect of db, whose writers wait meanwhile.
  void start(DBState& db, Seams seams);
  // Waits for the verdict: the free pages are known (and a rebuilt freelist
  // committed), or the damage found, the failed commit, or kClosed when the
  // check was stopped.
  Status wait();
  // Stops a check that still runs and waits for its thread.
  void stop();

 private:
  void run(DBState& db, const std::stop_token& stop);
  // Between pages: whether to go on, leaving the background once a writer waits.
  bool carryOn(const std::stop_token& stop);
  void decide(Status verdict);

  Seams seams_;
  std::mutex mu_;
  std::condition_variable decided_;
  // A plain condition and a flag rather than a wait on the stop token: a
  // stop callback that a waiter ends while the stopping thread still runs it
  // blocks on a semaphore, and on Windows that wait can miss its wake-up in
  // the C++ library we build with, so the check's thread never ended.
  std::condition_variable awaitedOrStopped_;
  bool stopping_ = false;             // guarded by mu_
  std::optional<Status> verdict_;  // guarded by mu_
  std::atomic<bool> awaited_{false};  // a writer waits for the verdict
  bool background_ = false;           // the check's thread only
  std::jthread thread_;            // last: stopped and joined before the rest goes
};

}  // namespace zova::store::detail
