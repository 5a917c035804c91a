#include "app/idle_memory_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace zova::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A release whose calls the test counts instead of trimming the heap.
struct Counted {
  explicit Counted(ReleaseTimes times) : release(times, [this] { ++releases; }) {}
  std::atomic<int> releases{0};
  IdleMemoryRelease release;
};

TEST(IdleMemoryRelease, AnswersBelowTheThresholdReleaseNothingAndDoNotWait) {
  Counted c({.quietFor = 10s, .waitLimit = 10s});
  for (std::size_t bytes : {std::size_t{0}, std::size_t{2}, kReleaseAfterBytes - 1}) {
    auto start = Clock::now();
    c.release.afterAnswer(bytes);
    EXPECT_LT(Clock::now() - start, 1s) << bytes;
  }
  EXPECT_EQ(c.releases.load(), 0);
}

TEST(IdleMemoryRelease, ALargeAnswerReleasesOnceNoRequestHasComeForAMoment) {
  Counted c({.quietFor = 200ms, .waitLimit = 10s});
  auto start = Clock::now();
  c.release.afterAnswer(kReleaseAfterBytes);
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(c.releases.load(), 1);
}

// Requests keep coming more often than the quiet asked for: the release
// comes after the wait limit, while they still come.
TEST(IdleMemoryRelease, AStreamOfRequestsPutsTheReleaseOffOnlyUntilTheWaitLimit) {
  Counted c({.quietFor = 200ms, .waitLimit = 600ms});
  std::atomic<bool> releasedWhileStreaming{false};
  std::thread stream([&] {
    auto until = Clock::now() + 3s;
    while (Clock::now() < until && c.releases.load() == 0) {
      c.release.requestCame();
      std::this_thread::sleep_for(20ms);
    }
    releasedWhileStreaming = c.releases.load() == 1;
  });
  auto start = Clock::now();
  c.release.afterAnswer(kReleaseAfterBytes);
  auto took = Clock::now() - start;
  stream.join();
  EXPECT_GE(took, 600ms);
  EXPECT_TRUE(releasedWhileStreaming.load());
  EXPECT_EQ(c.releases.load(), 1);
}

TEST(IdleMemoryRelease, AStopEndsTheWaitWithoutAReleaseAndLaterOnesAtOnce) {
  Counted c({.quietFor = 10s, .waitLimit = 10s});
  auto waiting = std::async(std::launch::async, [&] { c.release.afterAnswer(kReleaseAfterBytes); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  c.release.stop();
  ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
  auto start = Clock::now();
  c.release.afterAnswer(kReleaseAfterBytes);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(c.releases.load(), 0);
}

// Beyond kReleaseWaiters the worker returns at once and leaves the release
// to those already waiting, who each release once the quiet comes.
TEST(IdleMemoryRelease, BeyondTheWaiterCapAWorkerLeavesTheReleaseToTheOthers) {
  Counted c({.quietFor = 1500ms, .waitLimit = 10s});
  std::vector<std::future<void>> waiting;
  for (int i = 0; i < kReleaseWaiters; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] { c.release.afterAnswer(kReleaseAfterBytes); }));
  }
  std::this_thread::sleep_for(300ms);  // all of them waiting
  auto start = Clock::now();
  c.release.afterAnswer(kReleaseAfterBytes);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(c.releases.load(), 0);
  for (auto& w : waiting) ASSERT_EQ(w.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(c.releases.load(), kReleaseWaiters);
}

}  // namespace
}  // namespace zova::app
