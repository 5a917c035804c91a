// "sync" against the stop operation: whichever takes the lock first, no job
// may outlive the stop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <latch>
#include <memory>
#include <thread>

#include "app/messages.h"
#include "app/stop_operation.h"
#include "remote/remote.h"
#include "support/app_fixture.h"

namespace zova::app {
namespace {

using namespace std::chrono_literals;

// A listener that never accepts: a job's first exchange with it waits until
// the job is cancelled (or its minute-long time-out passes).
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 256) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Who goes first: the stop operation wholly before "sync", "sync" wholly
// before it, or both released at once, the stop operation run directly or
// by the "exit" command.
enum class Order { StopFirst, SyncFirst, Together };

struct Round {
  Order order;
  bool byExit;
};

class StopRacingSync : public ::testing::TestWithParam<Round> {
 protected:
  static Input syncInput() {
    Input in;
    in.Account = "kho-12";
    in.From = "2025-01-01";
    in.To = "2025-01-31";
    in.Mode = "sync";
    return in;
  }

  // Runs one round on a fresh App. A job still running 10 s after both
  // have finished fails the test (and the App is left alive for it).
  void runRound(const Round& round, const std::string& origin) {
    auto f = std::make_unique<testing::AppFixture>();
    f->remember(testing::sampleIdentity());
    f->app->remote = remote::newRemote(origin, {"", std::chrono::minutes(1)});
    auto state = std::make_shared<StopState>();
    f->app->stop = makeStop(
        *f->app, [] {}, state);

    Result<CommandAnswer> synced = std::string();
    auto stop = [&] {
      if (round.byExit) {
        (void)f->call("exit", {});
      } else {
        f->app->stop();
      }
      state->shutdown.wait();
    };
    auto sync = [&] { synced = f->call("sync", syncInput()); };
    if (round.order == Order::StopFirst) {
      stop();
      sync();
      EXPECT_EQ(synced ? "a job started" : synced.error().text(), kBusy);
    } else if (round.order == Order::SyncFirst) {
      sync();
      EXPECT_TRUE(synced.has_value()) << synced.error().text();
      stop();
    } else {
      std::latch go(2);
      std::thread syncing([&] { go.arrive_and_wait(), sync(); });
      go.arrive_and_wait();
      stop();
      syncing.join();
      EXPECT_TRUE(synced.has_value() || synced.error().text() == kBusy) << synced.error().text();
    }

    auto until = std::chrono::steady_clock::now() + 10s;
    while (f->app->jobs.running() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    if (f->app->jobs.running() > 0) {
      (void)f.release();  // the job still uses it
      FAIL() << "a job outlived the stop operation";
    }
  }

  SilentServer server;
};

TEST_P(StopRacingSync, LeavesNoJobRunning) {
  for (int i = 0; i < 20; ++i) {
    runRound(GetParam(), server.origin());
    if (HasFailure()) return;
  }
}

std::string roundName(const ::testing::TestParamInfo<Round>& info) {
  static const char* const kOrders[] = {"StopFirst", "SyncFirst", "Together"};
  return std::string(kOrders[static_cast<int>(info.param.order)]) + (info.param.byExit ? "ByExit" : "Direct");
}

INSTANTIATE_TEST_SUITE_P(Orders, StopRacingSync,
                         ::testing::Values(Round{Order::StopFirst, false}, Round{Order::StopFirst, true},
                                           Round{Order::SyncFirst, false}, Round{Order::SyncFirst, true},
                                           Round{Order::Together, false}, Round{Order::Together, true}),
                         roundName);

}  // namespace
}  // namespace zova::app
