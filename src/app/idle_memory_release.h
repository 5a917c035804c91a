// Returning the heap's free pages to the system after a large answer, once
// the page has gone quiet: the work behind a listing, a statement or an
// original freed several times the answer's size, which would otherwise stay
// resident. Not at once: the release holds the allocator for milliseconds,
// which the page's next request would wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/memory_release.h"

namespace zova::app {

// An answer at least this large is followed by a release.
inline constexpr std::size_t kReleaseAfterBytes = 1 << 20;
// At most this many workers wait to release at once; beyond them the
// release is left to those waiting, so the others stay free to answer.
inline constexpr int kReleaseWaiters = 8;

struct ReleaseTimes {
  // The release waits until no request has come for this long...
  std::chrono::milliseconds quietFor{100};
  // ...or a steady stream of them has gone on for this long.
  std::chrono::milliseconds waitLimit{std::chrono::seconds(5)};
};

class IdleMemoryRelease {
 public:
  // `release` returns the free pages (a test seam).
  explicit IdleMemoryRelease(ReleaseTimes times = {}, std::function<void()> release = platform::releaseFreeMemory);

  // A request has come (the server's hook as it hands one to a worker).
  void requestCame();
  // On the worker that wrote an answer of `answerBytes`, once its connection
  // is handed back (the server's after-answer hook): after a large answer,
  // waits for quiet as ReleaseTimes says, then releases. Returns at once
  // after a smaller answer or when kReleaseWaiters already wait; a stop ends
  // the wait without a release.
  void afterAnswer(std::size_t answerBytes);
  // Ends every wait without a release, and every later one at once.
  void stop();

 private:
  const ReleaseTimes times_;
  const std::function<void()> release_;
  std::mutex mu_;
  std::condition_variable wake_;  // a request came, or stop
  std::uint64_t requests_ = 0;    // requests come so far
  int waiters_ = 0;               // workers waiting to release
  bool stopping_ = false;
};

}  // namespace zova::app
