/*
 * Tests the idle watchdog against an app fixture whose stop hook only counts calls. isIdle decides
 * from the last command time and the running flag, and watchIdle checks it on each tick until the
 * limit has passed, and then calls stop, or until the shutdown signal is raised. The helpers write
 * the shared fields under the app's mutex because a watcher thread reads them at the same time.
 */
#include "app/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/stop_operation.h"
#include "support/app_fixture.h"

namespace zova::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test can then count how often the watchdog would have ended the program.
    f.app->stop = [this] { stops.fetch_add(1); };
  }
  void setLastSeen(Clock::time_point t) {
    std::lock_guard lock(f.app->mu);
    f.app->lastSeen = t;
  }
  void setRunning(bool running) {
    std::lock_guard lock(f.app->mu);
    f.app->progress.Running = running;
  }

  testing::AppFixture f;
  std::atomic<int> stops{0};
};

TEST_F(Watchdog, IdleMeansNoJobAndStrictlyMoreThanTheLimitSinceTheLastCommand) {
  auto now = Clock::now();
  struct Case {
    std::chrono::milliseconds since;
    bool running;
    bool idle;
  };
  // With a limit of 5min (300000ms), 300001ms is idle and exactly 300000ms is not, so the
  // comparison is strict. A running job is never idle, even after 600000ms.
  const Case cases[] = {
      {300001ms, false, true}, {300000ms, false, false}, {10ms, false, false}, {600000ms, true, false}};
  for (const auto& c : cases) {
    setLastSeen(now - c.since);
    setRunning(c.running);
    EXPECT_EQ(isIdle(*f.app, now, 5min), c.idle) << c.since.count() << " running " << c.running;
  }
}

TEST_F(Watchdog, StopsOnceTheLimitHasPassedWithoutCommands) {
  ShutdownSignal shutdown;
  auto start = Clock::now();
  setLastSeen(start);
  // With a 20ms tick and a 150ms limit, watchIdle returns on this thread only after calling stop,
  // and no sooner than 150ms after the last command.
  watchIdle(*f.app, shutdown, {20ms, 150ms});
  EXPECT_EQ(stops.load(), 1);
  EXPECT_GE(Clock::now() - start, 150ms);
}

TEST_F(Watchdog, NeverStopsWhileAJobRuns) {
  ShutdownSignal shutdown;
  setLastSeen(Clock::now() - 1h);
  setRunning(true);
  std::thread watcher([&] { watchIdle(*f.app, shutdown, {10ms, 50ms}); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(stops.load(), 0);
  setRunning(false);  // the job ends; the next tick finds the limit passed
  watcher.join();
  EXPECT_EQ(stops.load(), 1);
}

TEST_F(Watchdog, EndsOnTheShutdownSignalWithoutStopping) {
  ShutdownSignal shutdown;
  setLastSeen(Clock::now());
  std::thread watcher([&] { watchIdle(*f.app, shutdown, {10ms, 1h}); });
  std::this_thread::sleep_for(50ms);
  shutdown.raise();
  watcher.join();
  EXPECT_EQ(stops.load(), 0);
}

TEST_F(Watchdog, ExitAndWatchdogTogetherShutDownOnce) {
  std::atomic<int> shutdowns{0}, cancels{0};
  auto state = std::make_shared<StopState>();
  f.app->cancel = [&] { cancels.fetch_add(1); };
  f.app->stop = makeStop(
      *f.app,
      [&] {
        std::this_thread::sleep_for(30ms);  // a shutdown takes a while
        shutdowns.fetch_add(1);
      },
      state);
  setLastSeen(Clock::now() - 1h);

  std::thread watcher([&] { watchIdle(*f.app, state->shutdown, {1ms, 1ms}); });
  std::vector<std::thread> exits;
  // Four exits, each calling stop from a thread of its own, race the watcher. The state shared
  // through makeStop lets exactly one shutdown and one cancel through.
  for (int i = 0; i < 4; ++i) exits.emplace_back([&] { std::thread(f.app->stop).join(); });
  for (auto& t : exits) t.join();
  watcher.join();
  EXPECT_TRUE(state->shutdown.raised());
  EXPECT_EQ(shutdowns.load(), 1);
  EXPECT_EQ(cancels.load(), 1);
}

}  // namespace
}  // namespace zova::app
