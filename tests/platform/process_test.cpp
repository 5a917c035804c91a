/*
 * Tests starting programs: finding them on PATH, starting one detached, running one to its exit
 * status, starting one under a time-limited watch, opening a browser window through a fallback
 * order, and showing an error. Fake programs are shell scripts written into scratch folders, most
 * built on recorder, so a test learns whether a program ran, and with which arguments, by reading
 * the file it wrote. EnvOverride points PATH, DISPLAY and WAYLAND_DISPLAY at what each test needs.
 * hasChildren checks, after each launching call, that no child is left for this process to reap.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>

#include "platform/message_box.h"
#include "platform/window.h"
#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::EnvOverride;
using testing::readFile;
using testing::ScratchFolder;
using testing::waitForFile;
using testing::writeScript;

// A script that writes its arguments, one per line, to `out`.
std::string recorder(const std::filesystem::path& out) {
  // printf '%s\n' appends each argument as its own line, so spaces, quotes and semicolons come
  // back unchanged; the output path is placed between single quotes in the script.
  return "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out.string() + "'; done";
}

bool hasChildren() {
  errno = 0;
  // errno is cleared first so that an earlier ECHILD cannot count; waitpid fails with ECHILD only
  // when this process has no children at all.
  return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST(FindOnPath, SkipsEmptyRelativeAndNonExecutableEntries) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "a");
  std::filesystem::create_directory(dir / "b");
  std::ofstream(dir / "a" / "tool") << "not executable";
  writeScript(dir / "b" / "tool", "exit 0");
  writeScript(dir / "tool", "exit 0");  // in the current folder: never found
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The entries are two empty ones, ".", a folder whose tool is not executable, and one whose tool
  // is; only b/tool may be found, although a tool also sits in the current folder.
  EnvOverride path("PATH", "::.:" + (dir / "a").string() + ":" + (dir / "b").string());
  auto found = findOnPath("tool");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir / "b" / "tool");
  EXPECT_FALSE(findOnPath("missing").has_value());
  // A name containing a slash is not looked up on PATH.
  EXPECT_FALSE(findOnPath("b/tool").has_value());
  std::filesystem::current_path(previous);
}

TEST(StartDetached, RunsTheProgramWithItsArgumentsAndLeavesNoChild) {
  ScratchFolder dir;
  writeScript(dir / "prog", recorder(dir / "out"));
  // Arguments with a space, quotes and a semicolon must arrive as two unchanged arguments, so
  // nothing splits or interprets them.
  ASSERT_TRUE(startDetached(dir / "prog", {"one two", "--x=\"y\";z"}).has_value());
  EXPECT_FALSE(hasChildren());
  // The program runs on its own, so its output file is waited for rather than read at once.
  auto out = waitForFile(dir / "out");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "one two\n--x=\"y\";z\n");
}

TEST(StartDetached, ReportsAProgramThatCannotBeExecuted) {
  ScratchFolder dir;
  { std::ofstream(dir / "broken") << "#!/nonexistent/interpreter\n"; }
  std::filesystem::permissions(dir / "broken", std::filesystem::perms(0755));
  auto st = startDetached(dir / "broken", {});
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().text().find("No such file"), std::string::npos) << st.error().text();
  EXPECT_FALSE(startDetached(dir / "absent", {}).has_value());
  EXPECT_FALSE(hasChildren());
}

TEST(RunAndWait, GivesTheExitStatus) {
  ScratchFolder dir;
  writeScript(dir / "prog", "exit 3");
  auto got = runAndWait(dir / "prog", {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 3);
}

TEST(StartWatched, TellsAnEarlyEndFromAProgramThatStaysUp) {
  struct Case {
    const char* what;
    std::string script;
    std::optional<int> status;  // nullopt: still running when the watch ended
  };
  // With a 1000 ms watch: SIGTERM is reported as 128 + 15 = 143, a failure after 0.2 s still falls
  // inside the watch and gives 4, and a 3 s sleep outlasts it and gives nullopt.
  const Case cases[] = {
      {"fails at once", "exit 1", 1},
      {"hands off and ends", "exit 0", 0},
      {"killed by a signal", "kill -TERM $$", 128 + SIGTERM},
      {"fails after a moment", "/bin/sleep 0.2; exit 4", 4},
      {"stays up", "/bin/sleep 3", std::nullopt},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    writeScript(dir / "prog", c.script);
    auto got = startWatched(dir / "prog", {}, std::chrono::milliseconds(1000));
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().text();
    EXPECT_EQ(*got, c.status) << c.what;
    // No child may be left in any case, including the one still running when the watch ended.
    EXPECT_FALSE(hasChildren()) << c.what;
  }
}

TEST(StartWatched, ReportsAProgramThatCannotBeExecuted) {
  ScratchFolder dir;
  { std::ofstream(dir / "broken") << "#!/nonexistent/interpreter\n"; }
  std::filesystem::permissions(dir / "broken", std::filesystem::perms(0755));
  auto got = startWatched(dir / "broken", {}, std::chrono::milliseconds(1000));
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().text().find("No such file"), std::string::npos) << got.error().text();
}

// Browser folders for the window tests: each fake browser records its
// arguments into a file named after it.
class OpenWindow : public ::testing::Test {
 protected:
  // Each fake browser records its arguments into "<name>.args"; installBroken's fake is
  // executable, but its interpreter is missing, so it never starts.
  void install(const std::string& name) { writeScript(dir / name, recorder(dir / (name + ".args"))); }
  void installBroken(const std::string& name) {
    { std::ofstream(dir / name) << "#!/nonexistent/interpreter\n"; }
    std::filesystem::permissions(dir / name, std::filesystem::perms(0755));
  }
  // Browsers are started without being waited for, so their argument files are waited for.
  std::optional<std::string> argsOf(const std::string& name) { return waitForFile(dir / (name + ".args")); }

  ScratchFolder dir;
  // Declared after dir, so it is built after dir, which it uses; PATH holds only the scratch
  // folder, so only the installed fakes can be found.
  EnvOverride path{"PATH", dir.path().string()};
};

// The URL carries a fragment, and each browser must get the whole of it in one argument.
const std::string kUrl = "http://127.0.0.1:4321/#ABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST_F(OpenWindow, PrefersEdgeOverTheOthers) {
  for (auto n : {"microsoft-edge", "google-chrome", "chromium", "xdg-open"}) install(n);
  ASSERT_TRUE(openWindow(kUrl).has_value());
  // Edge is given the URL as "--app=" plus the URL; the browsers after it are never started.
  EXPECT_EQ(argsOf("microsoft-edge"), "--app=" + kUrl + "\n");
  EXPECT_FALSE(readFile(dir / "google-chrome.args").has_value());
  EXPECT_FALSE(readFile(dir / "xdg-open.args").has_value());
}

// Both Edge names fail to start, so chromium-browser gets the window and xdg-open is not tried.
TEST_F(OpenWindow, MovesOnWhenABrowserDoesNotStart) {
  installBroken("microsoft-edge");
  installBroken("microsoft-edge-stable");
  install("chromium-browser");
  install("xdg-open");
  ASSERT_TRUE(openWindow(kUrl).has_value());
  EXPECT_EQ(argsOf("chromium-browser"), "--app=" + kUrl + "\n");
  EXPECT_FALSE(readFile(dir / "xdg-open.args").has_value());
}

TEST_F(OpenWindow, FallsBackToTheDefaultBrowser) {
  installBroken("google-chrome");
  install("xdg-open");
  ASSERT_TRUE(openWindow(kUrl).has_value());
  // The default opener gets the bare URL, without "--app=".
  EXPECT_EQ(argsOf("xdg-open"), kUrl + "\n");
}

TEST_F(OpenWindow, FailsWhenNothingStarts) {
  auto none = openWindow(kUrl);
  ASSERT_FALSE(none.has_value());
  // When nothing can start at all, the error is of another kind than kNoBrowserStayedUp, which is
  // kept for browsers that started and then ended.
  EXPECT_FALSE(none.error().is(kNoBrowserStayedUp));
  installBroken("xdg-open");
  auto broken = openWindow(kUrl);
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().is(kNoBrowserStayedUp));
}

// A browser that ends at once with a failure (Chromium as root without its
// sandbox) is passed over for the next in the order.
TEST_F(OpenWindow, TriesTheNextBrowserWhenOneEndsAtOnceWithAFailure) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> browsers;  // name, what it does after recording
    std::string used;                                           // the browser whose window counts as open
  };
  const Case cases[] = {
      {"first fails, second stays up",
       {{"microsoft-edge", "exit 1"}, {"chromium", "exec /bin/sleep 4"}, {"xdg-open", "exit 0"}},
       "chromium"},
      {"killed at once, default browser hands off",
       {{"google-chrome", "kill -KILL $$"}, {"xdg-open", "exit 0"}},
       "xdg-open"},
      {"a hand-off with status 0 counts as open",
       {{"microsoft-edge", "exit 0"}, {"chromium", "exit 0"}, {"xdg-open", "exit 0"}},
       "microsoft-edge"},
  };
  // Each case gets its own folder and PATH; every browser records its arguments before doing its
  // part.
  for (const auto& c : cases) {
    ScratchFolder folder;
    EnvOverride onlyThese("PATH", folder.path().string());
    for (const auto& [name, then] : c.browsers) {
      writeScript(folder / name, recorder(folder / (name + ".args")) + "\n" + then);
    }
    auto opened = openWindow(kUrl);
    ASSERT_TRUE(opened.has_value()) << c.what << ": " << opened.error().text();
    // Every browser up to and including the used one must have been tried, and none after it: in
    // the first case Edge fails, chromium stays up, and xdg-open is never started.
    bool passed = true;
    for (const auto& [name, then] : c.browsers) {
      bool tried = readFile(folder / (name + ".args")).has_value();
      EXPECT_EQ(tried, passed) << c.what << ": " << name;
      if (name == c.used) passed = false;
    }
  }
}

// The three that start end with statuses 1, 2 and 3; the broken google-chrome never started, so it
// is absent from the message, which lists the rest in order, joined by "; ".
TEST_F(OpenWindow, SaysWhenEveryBrowserThatStartedEndedAtOnce) {
  writeScript(dir / "microsoft-edge", "exit 1");
  writeScript(dir / "chromium", "exit 2");
  installBroken("google-chrome");
  writeScript(dir / "xdg-open", "exit 3");
  auto opened = openWindow(kUrl);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().is(kNoBrowserStayedUp));
  EXPECT_EQ(opened.error().text(),
            "no browser stayed open: microsoft-edge exited with status 1; chromium exited with status 2; "
            "xdg-open exited with status 3");
  // The same when the default browser's opener is missing altogether.
  std::filesystem::remove(dir / "xdg-open");
  // Edge and chromium still started and ended, so the kind stays kNoBrowserStayedUp with the
  // opener gone.
  auto withoutOpener = openWindow(kUrl);
  ASSERT_FALSE(withoutOpener.has_value());
  EXPECT_TRUE(withoutOpener.error().is(kNoBrowserStayedUp));
}

TEST(ShowError, WritesOneLineToStandardError) {
  // With neither display variable set there is no graphical session, so only the "title: text"
  // line on standard error is expected.
  EnvOverride display("DISPLAY", std::nullopt);
  EnvOverride wayland("WAYLAND_DISPLAY", std::nullopt);
  ::testing::internal::CaptureStderr();
  showError("ZOVA Hóa Đơn", "Kho đang mở");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ZOVA Hóa Đơn: Kho đang mở\n");
}

TEST(ShowError, ShowsADialogInAGraphicalSessionAndWaitsForIt) {
  ScratchFolder dir;
  // The fake dialog records its arguments only after a pause: showError
  // must have waited for it.
  writeScript(dir / "zenity", "/bin/sleep 0.3\n" + recorder(dir / "zenity.args"));
  EnvOverride path("PATH", dir.path().string());
  EnvOverride display("DISPLAY", std::nullopt);
  // WAYLAND_DISPLAY alone counts as a graphical session.
  EnvOverride wayland("WAYLAND_DISPLAY", "wayland-0");
  ::testing::internal::CaptureStderr();
  showError("Cap", "a <b> & c");
  ::testing::internal::GetCapturedStderr();
  // --no-markup lets "<b>" and "&" reach the dialog as literal text.
  EXPECT_EQ(readFile(dir / "zenity.args"), "--error\n--no-markup\n--title=Cap\n--text=a <b> & c\n");
}

TEST(ShowError, TheDialogAloneWritesNothingToStandardError) {
  ScratchFolder dir;
  writeScript(dir / "zenity", recorder(dir / "zenity.args"));
  EnvOverride path("PATH", dir.path().string());
  EnvOverride display("DISPLAY", ":0");
  ::testing::internal::CaptureStderr();
  showErrorDialog("Cap", "text");
  // DISPLAY ":0" counts as a session, and the dialog call alone must leave standard error empty.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFile(dir / "zenity.args"), "--error\n--no-markup\n--title=Cap\n--text=text\n");
}

TEST(ShowError, NeedsAGraphicalSessionForTheDialog) {
  ScratchFolder dir;
  writeScript(dir / "zenity", recorder(dir / "zenity.args"));
  EnvOverride path("PATH", dir.path().string());
  // An empty DISPLAY counts as no session, so zenity is never run.
  EnvOverride display("DISPLAY", "");
  EnvOverride wayland("WAYLAND_DISPLAY", std::nullopt);
  ::testing::internal::CaptureStderr();
  showError("Cap", "text");
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(readFile(dir / "zenity.args").has_value());
}

}  // namespace
}  // namespace zova::platform
