// The running program when browsers end at once with a failure (Chromium
// run as root without its sandbox does): the next one in the order is
// tried, and when none stays open the user is told, with the address only
// on their own terminal.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "support/program_runner.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;

httplib::Result command(const Program& program, const std::string& name) {
  httplib::Client client("127.0.0.1", program.port);
  client.set_read_timeout(10, 0);
  return client.Post("/api/" + name, {{"X-ZOVA-App", program.token}}, "{}", "application/json");
}

// Every fake browser ends at once with a failure; the last one records the
// address first, so the test learns the token the program would have shown.
void everyBrowserFails(ProgramHome& home) {
  home.addBrowser("microsoft-edge", "exit 1", false);
  home.addBrowser("xdg-open", "exit 3", true);
}

const std::string kFailure =
    "ZOVA Hóa Đơn: Không mở được cửa sổ ứng dụng: no browser stayed open: microsoft-edge exited with status 1; "
    "xdg-open exited with status 3";

TEST(WindowFallback, ABrowserThatFailsAtOnceGivesWayToTheNext) {
  ProgramHome home(Browser::None);
  home.addBrowser("microsoft-edge", "exit 1", false);
  home.addBrowser("google-chrome", "exec /bin/sleep 5", true);
  home.addBrowser("xdg-open", "exit 0", false);
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  EXPECT_EQ(program.browserArgument, "--app=http://" + program.host + "/#" + program.token);
  auto state = command(program, "state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  ASSERT_TRUE(command(program, "exit"));
  EXPECT_EQ(program.waitForExit(10s), 0) << program.standardError();
  EXPECT_EQ(program.standardError(), "");
}

// The page is served while a browser is still being watched: this one
// loads the page and only then fails, within the watch, so the next one is
// tried. Were serving to wait for the watch, the load would still be
// waiting when the watch ended, the browser would count as open and the
// next would never start.
TEST(WindowFallback, ThePageIsServedWhileTheBrowserIsWatched) {
  ProgramHome home(Browser::None);
  home.addBrowser("microsoft-edge",
                  "/usr/bin/python3 -c 'import sys, urllib.request as r\n"
                  "r.build_opener(r.ProxyHandler({})).open(sys.argv[1].removeprefix(\"--app=\"), timeout=20).read()' "
                  "\"$1\" && exit 1\nexit 0",
                  false);
  home.addBrowser("google-chrome", "exec /bin/sleep 5", true);
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  ASSERT_TRUE(command(program, "exit"));
  EXPECT_EQ(program.waitForExit(10s), 0) << program.standardError();
  EXPECT_EQ(program.standardError(), "");
}

// Standard error is a file here (a log, a journal): the address must not be
// written there, and as nobody could open the page the program ends.
TEST(WindowFallback, WithoutATerminalNoBrowserStayingOpenEndsTheStartWithoutTheAddress) {
  ProgramHome home(Browser::None);
  everyBrowserFails(home);
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  EXPECT_EQ(program.waitForExit(10s), 1);
  EXPECT_EQ(program.standardError(), kFailure + "\n");
  EXPECT_EQ(program.standardError().find(program.token), std::string::npos);
}

TEST(WindowFallback, OnATerminalNoBrowserStayingOpenPrintsTheAddressAndServesOn) {
  ProgramHome home(Browser::None);
  everyBrowserFails(home);
  Program program(home, ErrorStream::Terminal);
  ASSERT_TRUE(program.waitForWindow());
  std::string address = "http://" + program.host + "/#" + program.token;
  std::string expected = kFailure + "\r\nHãy tự mở địa chỉ này trong trình duyệt: " + address + "\r\n";
  EXPECT_EQ(program.terminalOutput(expected, 10s), expected);
  auto state = command(program, "state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  ASSERT_TRUE(command(program, "exit"));
  EXPECT_EQ(program.waitForExit(10s), 0);
}

}  // namespace
}  // namespace zova::testing
