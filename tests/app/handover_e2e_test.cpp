// A second start while a copy of the program runs in the same home: it
// opens a window on that copy, also while the copy holds its lock for a
// long command; a file a crash left behind, a planted one or a hung copy
// gives the store-locked message instead, within a bound.
// Built with ZOVA_UNDER_WINE, the same runs use the Windows build's program
// under Wine (see WindowsBuild in support/program_runner.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/handover.h"
#include "app/run.h"
#include "support/program_runner.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#ifdef ZOVA_UNDER_WINE
// A Wine process takes seconds to start; the first in a prefix longer.
constexpr auto kStartWait = 60s;
constexpr auto kMessageWithin = 15s;
#else
constexpr auto kStartWait = 10s;
// The 1 s wait for the store, about 1 s for the copy, and the start itself.
constexpr auto kMessageWithin = 4s;
#endif

const std::string kStoreLockedLine = std::string(app::kCaption) + ": " + app::kStoreLocked + "\n";

// A listener of the test's own on 127.0.0.1 that accepts every connection
// and answers each with `answer` (then closes it) or, when `answer` is
// empty, keeps it open without a word.
class TestListener {
 public:
  explicit TestListener(std::string answer, int port = 0) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on port " + std::to_string(port));
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { acceptAll(); });
  }
  ~TestListener() {
    done_ = true;
    thread_.join();
    cutAll();
    ::close(fd_);
  }

  int port() const { return port_; }
  int accepted() const { return accepted_; }
  // Closes every connection kept open.
  void cutAll() {
    std::lock_guard lock(mu_);
    for (int c : open_) ::close(c);
    open_.clear();
  }

 private:
  void acceptAll() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      if (answer_.empty()) {
        std::lock_guard lock(mu_);
        open_.push_back(c);
        continue;
      }
      pollfd request{c, POLLIN, 0};
      char buf[4096];
      if (::poll(&request, 1, 2000) > 0) (void)::recv(c, buf, sizeof buf, 0);
      (void)::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<int> open_;
  std::thread thread_;
};

class Handover : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZOVA_UNDER_WINE
    auto windows = windowsBuild();
    if (!windows) GTEST_SKIP() << windows.error();
    home = std::make_unique<ProgramHome>(*windows);
#else
    home = std::make_unique<ProgramHome>();
#endif
  }

  std::unique_ptr<Program> startFirst() {
    auto program = std::make_unique<Program>(*home);
    EXPECT_TRUE(program->waitForWindow(kStartWait)) << program->standardError();
    return program;
  }

  fs::path windowFile() const { return home->dataFolder() / app::kWindowFile; }

  static httplib::Result api(const Program& program, const std::string& command, const std::string& input,
                             std::chrono::seconds timeout) {
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(timeout);
    return client.Post("/api/" + command, {{"X-ZOVA-App", program.token}}, input, "application/json");
  }

  // A second start, which must open a window on `first` and end with 0.
  void expectHandedOverTo(const Program& first) {
    Program second(*home);
    ASSERT_TRUE(second.waitForWindow(kStartWait)) << second.standardError();
    EXPECT_EQ(second.host, first.host);
    EXPECT_EQ(second.token, first.token);
    EXPECT_EQ(second.browserArgument.substr(second.browserArgument.find("http://")),
              "http://" + first.host + "/#" + first.token);
    EXPECT_EQ(second.waitForExit(kStartWait), 0) << second.standardError();
    EXPECT_EQ(second.standardError(), "");
  }

  // A second start, which must give the store-locked message within the
  // bound and open no window.
  void expectStoreLockedMessage() {
    auto start = std::chrono::steady_clock::now();
    Program second(*home);
    auto status = second.waitForExit(kMessageWithin);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(status, 1) << "still running after "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(second.standardError(), kStoreLockedLine);
    EXPECT_FALSE(fs::exists(home->browserArgument())) << "a window was opened";
  }

  // "exit" ends the copy with 0, and the window file goes with it.
  void expectExitRemovesTheFile(Program& program) {
    auto exit = api(program, "exit", "{}", 30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 200);
    EXPECT_EQ(program.waitForExit(kStartWait), 0) << program.standardError();
    EXPECT_FALSE(fs::exists(windowFile()));
  }

  // Overwrites the window file in place (its owner, mode and access list
  // stay), as another process of this user could.
  void plant(const std::string& text) {
    std::ofstream out(windowFile(), std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::unique_ptr<ProgramHome> home;
};

TEST_F(Handover, ASecondStartOpensAWindowOnTheRunningCopy) {
  auto first = startFirst();
  ASSERT_FALSE(first->token.empty());
  auto text = readFile(windowFile());
  ASSERT_TRUE(text) << "no window file";
  EXPECT_EQ(*text, first->host + "\n" + first->token + "\n");
#ifndef ZOVA_UNDER_WINE
  EXPECT_EQ(fileMode(windowFile()), 0600u);
#endif
  expectHandedOverTo(*first);
  // Again: the first copy serves on and can be handed over any number of times.
  expectHandedOverTo(*first);
  auto state = api(*first, "state", "{}", 30s);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  expectExitRemovesTheFile(*first);
}

// The copy holds its lock for as long as a sign-in waits on the accounting
// server (an export holds it so too): the probe is answered all the same.
TEST_F(Handover, WorksWhileTheCopyHoldsItsLockForALongCommand) {
  TestListener accounting("", 47843);  // the fixed port the test builds sign in at: never answers
  auto first = startFirst();
  std::thread signin([&] { api(*first, "login", R"({"Username":"demo","Password":"demo"})", 300s); });
  for (int i = 0; i < 200 && accounting.accepted() == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_GT(accounting.accepted(), 0) << "the sign-in never reached the accounting port";
  EXPECT_FALSE(api(*first, "state", "{}", 2s)) << "\"state\" was answered: the lock is not held";
  expectHandedOverTo(*first);
  accounting.cutAll();  // the sign-in fails and lets go of the lock
  signin.join();
  expectExitRemovesTheFile(*first);
}

TEST_F(Handover, AfterACrashTheNextStartWorksNormally) {
  auto first = startFirst();
  ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
  ASSERT_TRUE(first->waitForExit(kStartWait));
  ASSERT_TRUE(fs::exists(windowFile())) << "the crash should have left the file";
  auto next = startFirst();
  EXPECT_NE(next->token, first->token);
  EXPECT_EQ(readFile(windowFile()).value_or(""), next->host + "\n" + next->token + "\n");
  expectExitRemovesTheFile(*next);
}

TEST_F(Handover, AHungCopyGivesTheMessageWithinTheBound) {
  auto first = startFirst();
  {
    SCOPED_TRACE("stopped copy");
    ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
    expectStoreLockedMessage();
    ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);
  }
  {
    SCOPED_TRACE("a listener that accepts and never answers, with the copy's token");
    TestListener silent("");
    plant("127.0.0.1:" + std::to_string(silent.port()) + "\n" + first->token + "\n");
    expectStoreLockedMessage();
    EXPECT_GT(silent.accepted(), 0) << "the listener was never asked";
  }
}

// Whoever wrote the file, a window opens only on a copy that answers to the
// token on the address the file names.
TEST_F(Handover, APlantedOrDamagedFileOpensNoWindow) {
  auto first = startFirst();
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nok\n";
  TestListener answersAnything(ok);
  std::string firstPort = std::to_string(first->port);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"another port, a listener that answers anything",
       "127.0.0.1:" + std::to_string(answersAnything.port()) + "\n" + first->token + "\n"},
      {"the copy's port, another token", "127.0.0.1:" + firstPort + "\nAAAAAAAAAAAAAAAAAAAAAAAAAA\n"},
      {"a closed port", "127.0.0.1:1\n" + first->token + "\n"},
      {"a damaged file", "127.0.0.1:" + firstPort + "\n" + first->token.substr(1) + "\n"},
      {"an empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plant(c.text);
    expectStoreLockedMessage();
  }
  EXPECT_GT(answersAnything.accepted(), 0) << "the listener was never asked";
#ifndef ZOVA_UNDER_WINE
  {
    SCOPED_TRACE("the right text, but readable by others");
    plant(first->host + "\n" + first->token + "\n");
    fs::permissions(windowFile(), fs::perms(0644));
    expectStoreLockedMessage();
  }
  if (::geteuid() == 0) {
    SCOPED_TRACE("the right text, but another user's file");
    fs::permissions(windowFile(), fs::perms(0600));
    ASSERT_EQ(::chown(windowFile().c_str(), 65534, 65534), 0);
    expectStoreLockedMessage();
  }
  {
    SCOPED_TRACE("a symbolic link to a file with the right text");
    auto elsewhere = home->dir / "elsewhere";
    std::ofstream(elsewhere) << first->host + "\n" + first->token + "\n";
    fs::permissions(elsewhere, fs::perms(0600));
    fs::remove(windowFile());
    fs::create_symlink(elsewhere, windowFile());
    expectStoreLockedMessage();
  }
#endif
  {
    SCOPED_TRACE("no file");
    fs::remove(windowFile());
    expectStoreLockedMessage();
  }
  auto state = api(*first, "state", "{}", 30s);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

}  // namespace
}  // namespace zova::testing
