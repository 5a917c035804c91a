// End to end: the Windows build's program under Wine, driven from Linux.
// Each test gives the program a Wine prefix of its own (its data folder is
// in the prefix's profile) and speaks HTTP to it as the page does. The
// answers of "list", "detail" and "original" are compared with the saved
// ones by the Windows run of the archive answers test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "core/json.h"
#include "core/version.h"
#include "fakeserver/fake_server.h"
#include "support/program_runner.h"
#include "support/workbook_reader.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFixedPort = 47843;

class WindowsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = windowsBuild();
    if (!found) GTEST_SKIP() << found.error();
    windows = *found;
  }

  // A program started in `home`, whose window has opened.
  std::unique_ptr<Program> start(const ProgramHome& home) {
    auto program = std::make_unique<Program>(home);
    // The first start in a new prefix also starts Wine's own services.
    EXPECT_TRUE(program->waitForWindow(60s)) << program->standardError();
    return program;
  }

  static httplib::Result api(const Program& program, const std::string& command, const std::string& input = "{}") {
    httplib::Client c("127.0.0.1", program.port);
    c.set_read_timeout(60, 0);
    return c.Post("/api/" + command, {{"X-ZOVA-App", program.token}}, input, "application/json");
  }

  static std::string call(const Program& program, const std::string& command, const std::string& input = "{}") {
    auto res = api(program, command, input);
    return res ? std::to_string(res->status) + " " + res->body : "no answer";
  }

  // "state" answers with the program's version; then "exit" ends it with 0.
  static void expectServesThenExits(Program& program) {
    auto state = json::parse(call(program, "state").substr(4));
    ASSERT_TRUE(state && state->find("version")) << "no state from the program";
    EXPECT_EQ(state->find("version")->text(), versionText());
    EXPECT_EQ(call(program, "exit"), "200 true\n");
    EXPECT_EQ(program.waitForExit(30s), 0) << program.standardError();
  }

  WindowsBuild windows;
};

TEST_F(WindowsProgram, OpensEdgeFromTheFirstProgramFolderThatHoldsIt) {
  struct Case {
    const char* what;
    std::vector<const char*> folders;  // of drive C: or, when "", the profile's AppData\Local
    const char* opened;
  };
  const Case cases[] = {
      {"ProgramFiles(x86) alone", {"Program Files (x86)"}, "Program Files (x86)"},
      {"ProgramFiles alone", {"Program Files"}, "Program Files"},
      {"both machine folders", {"Program Files", "Program Files (x86)"}, "Program Files (x86)"},
      {"LOCALAPPDATA alone", {""}, ""},
      {"every folder", {"", "Program Files", "Program Files (x86)"}, "Program Files (x86)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramHome home(windows, Browser::None);
    auto folder = [&](const char* name) { return *name ? home.driveC() / name : home.profile() / "AppData" / "Local"; };
    for (const char* f : c.folders) home.addEdge(folder(f));
    home.addEdge(folder(c.opened));  // again, so that its record is the one waited for
    auto program = start(home);
    ASSERT_FALSE(program->token.empty());
    EXPECT_EQ(program->browserArgument, "--app=http://" + program->host + "/#" + program->token);
    EXPECT_EQ(program->host, "127.0.0.1:" + std::to_string(program->port));
    for (const char* f : c.folders) {
      if (std::string(f) == c.opened) continue;
      EXPECT_FALSE(fs::exists(folder(f) / "Microsoft" / "Edge" / "Application" / "msedge.exe.args"))
          << "the Edge in \"" << f << "\" was started too";
    }
    expectServesThenExits(*program);
  }
}

TEST_F(WindowsProgram, WithoutEdgeOpensTheDefaultBrowserThroughRundll32) {
  // Wine's rundll32 url.dll,FileProtocolHandler hands the address to the
  // host's xdg-open, which the home's fake records.
  ProgramHome home(windows, Browser::DefaultOnly);
  auto program = start(home);
  ASSERT_FALSE(program->token.empty());
  EXPECT_EQ(program->browserArgument, "http://" + program->host + "/#" + program->token);
  expectServesThenExits(*program);
}

// Without the running copy's window file there is nothing to hand over to
// (a second start that finds it is tested in handover_e2e_test.cpp).
TEST_F(WindowsProgram, ASecondCopyWithoutTheWindowFileFindsTheStoreOpenAndEndsWithTheMessage) {
  ProgramHome home(windows);
  auto first = start(home);
  ASSERT_FALSE(first->token.empty());
  ASSERT_TRUE(fs::remove(home.dataFolder() / "cua-so.txt"));
  // The second copy's dialog cannot be seen: Wine without a display lets
  // MessageBoxW return at once. Its text reaches the standard error first.
  Program second(home);
  ASSERT_EQ(second.waitForExit(60s), 1) << second.standardError();
  EXPECT_EQ(second.standardError(), std::string(app::kCaption) + ": " + app::kStoreLocked + "\n");
  EXPECT_FALSE(fs::exists(home.browserArgument())) << "the second copy opened a window";
  expectServesThenExits(*first);
}

// The export's workbook holds the listing's invoices in its order.
TEST_F(WindowsProgram, SignsInSyncsExportsTheListingAndExits) {
  fake::ServerOptions options;
  options.Port = kFixedPort;
  options.FixtureFile = fake::sampleFixture();
  options.CertsDir = windows.certs.string();
  auto server = fake::FakeServer::start(options);
  ASSERT_TRUE(server) << "the fake server did not start on port " << kFixedPort;

  ProgramHome home(windows);
  auto program = start(home);
  ASSERT_FALSE(program->token.empty());
  ASSERT_EQ(call(*program, "login", R"({"Username":"demo","Password":"demo"})"), "200 true\n")
      << "the Windows build must point at https://localhost:" << kFixedPort;
  auto state = json::parse(call(*program, "state").substr(4));
  ASSERT_TRUE(state && state->find("identity") && state->find("identity")->find("Accounts"));
  auto accounts = state->find("identity")->find("Accounts")->items();
  ASSERT_FALSE(accounts.empty());
  // The sample fixture's invoices are dated from September to December 2026.
  const std::string scope =
      R"({"Account":")" + accounts[0].find("Key")->text() + R"(","Kind":"","From":"2026-09-01","To":"2026-12-31")";
  ASSERT_EQ(call(*program, "sync", scope + R"(,"Mode":"sync"})"), "200 true\n");
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    auto s = json::parse(call(*program, "state").substr(4));
    ended = s && s->find("progress") && !s->find("progress")->find("Running")->asBool();
    if (!ended) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(ended) << "the sync did not end";

  auto list = json::parse(call(*program, "list", scope + "}").substr(4));
  ASSERT_TRUE(list && list->find("rows"));
  std::vector<std::string> listed;
  for (const auto& row : list->find("rows")->items()) listed.push_back(row.find("Number")->text());
  ASSERT_FALSE(listed.empty()) << "the sync stored nothing";

  auto exported = api(*program, "export", scope + "}");
  ASSERT_TRUE(exported && exported->status == 200) << (exported ? exported->body : "no answer");
  EXPECT_EQ(exported->get_header_value("Content-Disposition"),
            R"(attachment; filename="bang-ke-2026-09-01-2026-12-31.xlsx")");
  auto facts = readWorkbook(exported->body);
  ASSERT_TRUE(facts) << facts.error().text();
  ASSERT_EQ(facts->maxRow, static_cast<int>(listed.size()) + 1);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(facts->cell(static_cast<int>(i) + 2, 'E').text, listed[i]) << "row " << i + 2;
  }
  EXPECT_EQ(call(*program, "exit"), "200 true\n");
  EXPECT_EQ(program->waitForExit(30s), 0) << program->standardError();
}

}  // namespace
}  // namespace zova::testing
