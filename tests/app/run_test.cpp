/*
 * Runs app::run in this process on a second thread, using RunSettings, a scratch configuration
 * folder and a fake microsoft-edge on PATH that writes out the URL it was given. window() waits
 * for that URL and takes the port and token from it. The tests then speak HTTP to check idle
 * stopping, exit, job cancellation, a kept-alive connection, another user's refused connection and
 * a missing configuration folder. They stop run through /api/exit or its idle limit and then check
 * the Status it returned.
 */
#include "app/run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/scratch.h"

namespace zova::app {
namespace {

using namespace std::chrono_literals;
using testing::EnvOverride;
using testing::ScratchFolder;

// A private configuration folder and a fake browser that records its URL.
class RunInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "bin");
    // The URL is written to url.tmp and then moved to url, so waitForFile never reads a
    // half-written URL.
    testing::writeScript(dir / "bin" / "microsoft-edge", "printf '%s' \"$1\" > '" + (dir / "url.tmp").string() +
                                                             "' && /bin/mv '" + (dir / "url.tmp").string() + "' '" +
                                                             (dir / "url").string() + "'");
  }

  // "127.0.0.1:<port>" and the token, once the window has been opened.
  std::pair<int, std::string> window() {
    auto url = testing::waitForFile(dir / "url");
    // When no URL appears, the result is {0, ""}, which tests reject through ASSERT_NE(port, 0).
    if (!url) return {0, ""};
    auto colon = url->find(':', url->find("127.0.0.1"));
    auto hash = url->find("/#");
    return {std::stoi(url->substr(colon + 1, hash - colon - 1)), url->substr(hash + 2)};
  }

  ScratchFolder dir;
  EnvOverride config{"XDG_CONFIG_HOME", (dir / "config").string()};
  EnvOverride path{"PATH", (dir / "bin").string()};
  EnvOverride display{"DISPLAY", std::nullopt};
  EnvOverride wayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(RunInProcess, StopsWhenOnlyPageFilesAreAskedForPastTheIdleLimit) {
  RunSettings settings;
  // The test expects run to return no sooner than the second value, 400 ms, after it started.
  settings.idle = {20ms, 400ms};
  auto start = std::chrono::steady_clock::now();
  auto running = std::async(std::launch::async, [&] { return run(settings); });
  auto [port, token] = window();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  // Page files do not count as activity.
  while (running.wait_for(50ms) == std::future_status::timeout) {
    // Page-file GETs every 50 ms do not count as activity, so run must still end by itself. The 10
    // s bound stops the loop if it never does.
    ASSERT_LT(std::chrono::steady_clock::now() - start, 10s);
    client.Get("/app.js");
  }
  auto status = running.get();
  EXPECT_TRUE(status.has_value()) << status.error().text();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(RunInProcess, CommandsKeepItRunningAndExitStopsIt) {
  RunSettings settings;
  settings.idle = {20ms, 800ms};
  auto running = std::async(std::launch::async, [&] { return run(settings); });
  auto [port, token] = window();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  httplib::Headers headers = {{"X-ZOVA-App", token}};
  // Polls every 100 ms for three times the idle limit.
  for (int i = 0; i < 24; ++i) {
    // 24 polls 100 ms apart take 2.4 s, three times the 800 ms limit. Commands count as activity,
    // so run must still be going afterwards.
    auto res = client.Post("/api/state", headers, "{}", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(running.wait_for(0ms), std::future_status::timeout);
  auto exit = client.Post("/api/exit", headers, "{}", "application/json");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->body, "true\n");
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(running.get().has_value());
}

TEST_F(RunInProcess, ExitCancelsARunningJobAndClosesTheStoreOnlyAfterItEnded) {
  std::atomic<bool> cancelled{false}, jobReadTheStore{false}, jobEnded{false};
  std::thread job;
  RunSettings settings;
  settings.idle = {20ms, 1h};
  // A stand-in for a sync job: it ends a while after its cancellation and
  // uses the store up to its very end.
  settings.serving = [&](App& app) {
    // Under app.mu it raises jobs and marks progress as running. Cancel starts a thread that,
    // after 300 ms, reads the archive, clears Running under app.mu, marks the job ended and lowers
    // jobs.
    std::lock_guard lock(app.mu);
    app.jobs.raise();
    app.progress.Running = true;
    app.cancel = [&] {
      // exchange makes a second cancel call return without starting a second thread over the same
      // std::thread.
      if (cancelled.exchange(true)) return;
      job = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        jobReadTheStore = app.archive.current().has_value();
        {
          std::lock_guard jobLock(app.mu);
          app.progress.Running = false;
        }
        jobEnded = true;
        app.jobs.lower();
      });
    };
  };
  auto running = std::async(std::launch::async, [&] { return run(settings); });
  auto [port, token] = window();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  auto exit = client.Post("/api/exit", {{"X-ZOVA-App", token}}, "{}", "application/json");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->body, "true\n");
  // Cancel was called while the exit command was being handled, before its answer arrived.
  EXPECT_TRUE(cancelled.load());
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  // run returned only after the job lowered jobs, and the job could still read the store at its
  // end.
  EXPECT_TRUE(jobEnded.load());  // run waited for the job
  EXPECT_TRUE(running.get().has_value());
  // The job thread must be joined before job goes out of scope.
  job.join();
  EXPECT_TRUE(jobReadTheStore.load());
}

TEST_F(RunInProcess, AKeptAliveConnectionSurvivesRefusedAndOversizedBodies) {
  RunSettings settings;
  settings.idle = {20ms, 1h};
  auto running = std::async(std::launch::async, [&] { return run(settings); });
  auto [port, token] = window();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  httplib::Headers good = {{"X-ZOVA-App", token}};
  httplib::Headers bad = {{"X-ZOVA-App", "nope"}};
  std::string big = R"({"Query":")" + std::string(40000, 'a') + R"("})";

  struct Step {
    const httplib::Headers* headers;
    std::string body;
    int status;
  };
  // Refused and oversized bodies (the big one is 40012 bytes) are mixed with good requests on one
  // kept-alive connection. Each next request must still get its own status.
  const Step steps[] = {{&bad, big, 403},   {&good, "{}", 200}, {&good, big, 400},
                        {&good, "{}", 200}, {&bad, "{}", 403},  {&good, R"({"ID":1})", 200}};
  for (const auto& step : steps) {
    auto res = client.Post("/api/state", *step.headers, step.body, "application/json");
    // The body size tells the steps apart in a failure message.
    ASSERT_TRUE(res) << step.body.size();
    EXPECT_EQ(res->status, step.status) << step.body.size();
  }
  client.Post("/api/exit", good, "{}", "application/json");
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(running.get().has_value());
}

// Another user's connection is refused before a byte is read, and why is
// kept in the data folder's refusal log (never the request). Connecting as
// another user needs root.
TEST_F(RunInProcess, RecordsWhyAnotherUsersConnectionWasRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  RunSettings settings;
  settings.idle = {20ms, 1h};
  auto running = std::async(std::launch::async, [&] { return run(settings); });
  auto [port, token] = window();
  ASSERT_NE(port, 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls: the parent has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // The child is the other user. It sends a request and reads one byte: it exits 0 when the read
    // meets end of stream or an error, 4 if any byte arrives, and 2 or 3 if it could not switch
    // user or connect.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(3);
    const char request[] = "GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n";
    (void)!::write(s, request, sizeof request - 1);
    char byte = 0;
    ::_exit(::read(s, &byte, 1) <= 0 ? 0 : 4);  // closed or reset without an answer
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  httplib::Client client("127.0.0.1", port);
  client.Post("/api/exit", {{"X-ZOVA-App", token}}, "{}", "application/json");
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(running.get().has_value());
  // The refusal log must name the refused uid and must not hold the request itself, so "GET" must
  // not appear in it.
  auto log = testing::readFile(dir / "config" / kVendorFolder / kDataFolder / kRefusalLog);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find(" another user (uid 65534)\n"), std::string::npos) << *log;
  EXPECT_EQ(log->find("GET"), std::string::npos) << *log;
}

TEST_F(RunInProcess, FailsWithoutAConfigurationFolder) {
  EnvOverride noConfig("XDG_CONFIG_HOME", std::nullopt);
  EnvOverride noHome("HOME", std::nullopt);
  // With neither XDG_CONFIG_HOME nor HOME set, run fails and creates nothing under the scratch
  // configuration folder.
  EXPECT_FALSE(run().has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

}  // namespace
}  // namespace zova::app
