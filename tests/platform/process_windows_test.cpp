/*
 * Checks the Windows process helpers with a recorder program copied into scratch folders. The
 * recorder writes each argument it receives to a file beside itself and exits with a status it is
 * asked for. Each test starts it through findOnPath, startDetached, runAndWait, startWatched or
 * openWindow, then reads back what arrived. Tests that move the current folder put it back by
 * hand. The environment variables they need are set through EnvOverride objects.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/process.h"
#include "platform/window.h"
#include "support/scratch.h"
#include "windows/recorder.h"

namespace zova::platform {
namespace {

using testing::EnvOverride;
using testing::readFile;
using testing::ScratchFolder;
using windows_test::installRecorder;
using windows_test::recordedArguments;

// Gives the path's text as std::string, which is used to build PATH and the folder variables
// below.
std::string text(const std::filesystem::path& p) { return p.string(); }

TEST(FindOnPath, TakesOnlyProgramsFromAbsoluteFoldersOnWindows) {
  ScratchFolder dir;
  installRecorder(dir / "a" / "tool.exe");
  installRecorder(dir / "c" / "tool.exe");
  installRecorder(dir / "tool.exe");  // in the current folder: never found
  installRecorder(dir / "d" / "other.exe");
  // The current folder becomes the scratch folder, so the "." and "tool" entries of PATH, and the
  // tool.exe put there, would be found if relative entries or the current folder were searched.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directories(dir / "b");
  std::ofstream(dir / "b" / "other.bat") << "@echo off";
  // PATH opens with an empty entry, "." and a relative "tool". Then come b, holding only a batch
  // file, a in quotes, c and d. Folder c also holds tool.exe but comes after a.
  EnvOverride path(
      "PATH", ";.;tool;" + text(dir / "b") + ";\"" + text(dir / "a") + "\";" + text(dir / "c") + ";" + text(dir / "d"));
  const struct {
    const char* name;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {"tool", dir / "a" / "tool.exe"},      // the first folder that has it, quoted or not
      {"tool.exe", dir / "a" / "tool.exe"},  // named with its ending
      {"other", dir / "d" / "other.exe"},    // a batch file is never taken
      {"other.bat", std::nullopt},
      {"missing", std::nullopt},
      {"a\\tool", std::nullopt},
      {"a/tool", std::nullopt},
      {"", std::nullopt},
  };
  // Traced: "tool" passes the empty and relative entries and b, then finds a\tool.exe with the
  // quotes removed. Names with a folder part, and the empty name, give nothing.
  for (const auto& c : cases) EXPECT_EQ(findOnPath(c.name), c.found) << c.name;
  // EXPECT_EQ never returns early, so the previous folder is always put back here.
  std::filesystem::current_path(previous);
}

TEST(StartDetached, GivesTheProgramItsArgumentsExactlyOnWindows) {
  ScratchFolder dir;
  auto program = dir.path() / L"Thư mục" / L"prog.exe";
  installRecorder(program);
  // Each argument tests a quoting rule: a blank, inner quotes, a trailing backslash, an empty
  // argument, non-ASCII text, backslashes before a quote, and a percent-sign name that must reach
  // the program unexpanded.
  const std::vector<std::string> args = {"one two", "--x=\"y\";z", "end\\", "", "Hóa Đơn", "a\\\\\"b", "%PATH%"};
  ASSERT_TRUE(startDetached(program, args).has_value());
  std::string want;
  // The recorder ends each argument with a newline, so the expected file is the arguments joined
  // the same way.
  for (const auto& a : args) want += a + "\n";
  EXPECT_EQ(recordedArguments(program), want);
}

TEST(StartDetached, ReportsAProgramThatCannotBeStartedOnWindows) {
  ScratchFolder dir;
  // A file with an .exe ending that is not a program, and a path that does not exist: both must
  // fail with an error text beginning "exec <path>: ".
  std::ofstream(dir / "broken.exe") << "not a program";
  for (const auto& program : {dir / "broken.exe", dir / "absent.exe"}) {
    auto st = startDetached(program, {});
    ASSERT_FALSE(st.has_value()) << program;
    // rfind with a start of 0 can only match at position 0, so this checks a prefix.
    EXPECT_EQ(st.error().text().rfind("exec " + program.string() + ": ", 0), 0u) << st.error().text();
  }
}

TEST(RunAndWait, GivesTheExitStatusOnWindows) {
  ScratchFolder dir;
  installRecorder(dir / "prog.exe");
  // A status of 255 checks that a value above the small ones comes back unchanged.
  for (int status : {0, 3, 255}) {
    auto got = runAndWait(dir / "prog.exe", {"--exit=" + std::to_string(status)});
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, status);
  }
}

TEST(StartWatched, GivesTheStatusOfAProgramThatEndsWithinTheWatchOnWindows) {
  ScratchFolder dir;
  installRecorder(dir / "prog.exe");
  for (int status : {0, 3}) {
    auto got = startWatched(dir / "prog.exe", {"--exit=" + std::to_string(status)}, std::chrono::seconds(30));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, status);
  }
  // A missing program gives an error rather than a status, even with a one-second watch.
  EXPECT_FALSE(startWatched(dir / "absent.exe", {}, std::chrono::seconds(1)).has_value());
}

// Edge's places: each case installs a fake Edge in some of the three
// folders and sets the variables; the one that must start records its
// arguments.
TEST(OpenWindow, StartsTheFirstEdgeFoundInTheProgramFolders) {
  const std::string url = "http://127.0.0.1:4321/#ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::filesystem::path edge = std::filesystem::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
  const struct {
    const char* what;
    std::vector<const char*> installedIn;             // folders of the scratch folder holding an Edge
    std::optional<std::string> x86, programs, local;  // values: a folder name, "" or unset
    const char* started;
  } cases[] = {
      {"only the user's own", {"local"}, std::nullopt, "none", "local", "local"},
      {"32-bit programs first", {"x86", "programs", "local"}, "x86", "programs", "local", "x86"},
      {"programs before the user's", {"programs", "local"}, "", "programs", "local", "programs"},
      {"a relative value is skipped", {"rel", "local"}, "rel", std::nullopt, "local", "local"},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    // edge.string() joins the four path parts, so the browser lands under each named subfolder of
    // the scratch folder.
    for (const char* folder : c.installedIn) installRecorder(dir / folder / edge.string());
    auto value = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
      // Unset, empty and the relative "rel" are passed through unchanged. Any other name becomes
      // an absolute folder inside the scratch folder. For example, "x86" becomes <scratch>\x86,
      // while "none" names a folder where nothing is installed.
      if (!v || v->empty() || *v == "rel") return v;
      return text(dir / *v);
    };
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // "rel" names a folder here
    EnvOverride x86("ProgramFiles(x86)", value(c.x86));
    EnvOverride programs("ProgramFiles", value(c.programs));
    EnvOverride local("LOCALAPPDATA", value(c.local));
    auto st = openWindow(url);
    // The folder is put back before the ASSERT, because a failing ASSERT_TRUE returns from the
    // test and would leave the current folder changed.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(st.has_value()) << c.what << ": " << st.error().text();
    EXPECT_EQ(recordedArguments(dir / c.started / edge.string()), "--app=" + url + "\n") << c.what;
    for (const char* folder : c.installedIn) {
      if (std::string(folder) == c.started) continue;
      // No other installed copy may have started, so its .args file must be absent. The file is
      // read at once rather than waited for.
      EXPECT_FALSE(readFile(dir / folder / (edge.string() + ".args")).has_value()) << c.what << ": " << folder;
    }
  }
}

}  // namespace
}  // namespace zova::platform
