// Black-box tests of the running program: the real binary, a private
// configuration folder, a fake browser, and HTTP spoken to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records_json.h"
#include "store/store.h"
#include "support/app_fixture.h"
#include "support/invoice_fixture.h"
#include "support/program_runner.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;

// The ASSERT only returns from this helper, and the caller goes on regardless.
// X-Content-Type-Options must also appear exactly once, so a repeated header fails.
void expectProtectiveHeaders(const httplib::Result& res, const std::string& what) {
  ASSERT_TRUE(res) << what;
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(res->get_header_value_count("X-Content-Type-Options"), 1u) << what;
  EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << what;
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << what;
  EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; "
            "base-uri 'none'; frame-ancestors 'none'; form-action 'self'")
      << what;
}

// A store as an earlier run would have left it: user 7 remembered, and a
// purchase list of the download account with invoice 5.
void prepareStore(const ProgramHome& home) {
  // Invoice 5 is the row that the detail and list tests below ask for.
  Invoice row = matchingRow();
  row.ID = 5;
  storeEarlierRun(home.storeFile(), {row});
}

// The script served at /app.js: the parts in ui/app/ joined in the order of
// their names, as the build joins them; nullopt when a part cannot be read.
std::optional<std::string> joinedScript(const std::filesystem::path& ui) {
  std::vector<std::filesystem::path> parts;
  // Only .js files directly inside ui/app are taken. Sorting full paths in one folder orders them
  // by file name.
  for (const auto& entry : std::filesystem::directory_iterator(ui / "app")) {
    if (entry.path().extension() == ".js") parts.push_back(entry.path());
  }
  // An empty folder gives nullopt, so it never matches an empty /app.js body.
  if (parts.empty()) return std::nullopt;
  std::ranges::sort(parts);
  std::string script;
  for (const auto& part : parts) {
    auto text = readFile(part);
    if (!text) return std::nullopt;
    script += *text;
  }
  return script;
}

// One program serves every test of this suite.
class RunningProgram : public ::testing::Test {
 protected:
  // One home and one program serve the whole suite, so tests share its state. For example,
  // removing the window file in one test stays removed for the tests after it.
  static void SetUpTestSuite() {
    home = std::make_unique<ProgramHome>();
    prepareStore(*home);
    program = std::make_unique<Program>(*home);
    ASSERT_TRUE(program->waitForWindow()) << program->standardError();
  }
  static void TearDownTestSuite() {
    // The program is released before the home it was started in.
    program.reset();
    home.reset();
  }

  httplib::Client client() {
    // Each call makes a new client with a 10 s read timeout, so requests share no connection.
    httplib::Client c("127.0.0.1", program->port);
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers withToken(httplib::Headers h = {}) {
    h.emplace("X-ZOVA-App", program->token);
    return h;
  }
  // Posts body as JSON to /api/<command>, adding the token to any headers given.
  httplib::Result api(const std::string& command, const std::string& body, httplib::Headers h = {}) {
    return client().Post("/api/" + command, withToken(std::move(h)), body, "application/json");
  }

  static std::unique_ptr<ProgramHome> home;
  static std::unique_ptr<Program> program;
};

std::unique_ptr<ProgramHome> RunningProgram::home;
std::unique_ptr<Program> RunningProgram::program;

TEST_F(RunningProgram, OpensTheWindowOnItsLoopbackAddressWithANewToken) {
  // The URL carries the host and then the token after "/#". The default browser gets the same URL
  // without "--app=".
  EXPECT_EQ(program->browserArgument, "--app=http://" + program->host + "/#" + program->token);
  EXPECT_EQ(program->host, "127.0.0.1:" + std::to_string(program->port));
  ASSERT_EQ(program->token.size(), 26u);
  // Checks for 26 characters from the upper-case base32 alphabet, that is, the letters and the
  // digits 2 to 7.
  EXPECT_EQ(program->token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
}

TEST_F(RunningProgram, AnswersOnlyItsExactHost) {
  std::string port = std::to_string(program->port);
  for (const std::string& host :
       std::vector<std::string>{"localhost:" + port, "127.0.0.1", "127.1:" + port, "127.000.000.001:" + port,
                                "[::ffff:127.0.0.1]:" + port, ""}) {
    for (const char* path : {"/", "/app.js", "/api/state"}) {
      auto res = client().Post(path, withToken({{"Host", host}}), "{}", "application/json");
      ASSERT_TRUE(res) << host;
      EXPECT_EQ(res->status, 403) << host << path;
      EXPECT_EQ(res->body, "Sai địa chỉ ứng dụng\n") << host << path;
      // A wrong host is refused before the page headers are added, so it has no
      // Content-Security-Policy.
      EXPECT_FALSE(res->has_header("Content-Security-Policy")) << host << path;
    }
  }
}

TEST_F(RunningProgram, AdmitsOnlyAPostWithThePageToken) {
  struct Case {
    const char* what;
    std::optional<std::string> token;
    int status;
  };
  const Case cases[] = {
      {"no token", std::nullopt, 403},
      {"empty token", "", 403},
      {"wrong token", std::string(26, 'A'), 403},
      {"token with more", program->token + "A", 403},
      {"lower-case token",
       [] {
         // A lower-case copy of the token, to show the comparison is case-sensitive.
         std::string t = program->token;
         for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         return t;
       }(),
       403},
      {"right token", program->token, 200},
  };
  // Only the exact token is admitted: a prefix-extended or lower-cased copy gets 403. The
  // protective headers come with both answers.
  for (const auto& c : cases) {
    httplib::Headers h;
    if (c.token) h.emplace("X-ZOVA-App", *c.token);
    auto res = client().Post("/api/state", h, "{}", "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_EQ(res->body, "Phiên ứng dụng không hợp lệ\n") << c.what;
    }
    expectProtectiveHeaders(res, c.what);
  }
  // The right token on a GET is still refused, because commands are admitted only as POST.
  auto get = client().Get("/api/state", withToken());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 403);
  EXPECT_EQ(get->body, "Phiên ứng dụng không hợp lệ\n");
}

TEST_F(RunningProgram, RefusesForeignOrigins) {
  std::string own = "http://" + program->host;
  for (const std::string& origin :
       std::vector<std::string>{"null", "http://localhost:" + std::to_string(program->port), "https://" + program->host,
                                own + "/", "http://evil.example"}) {
    auto res = api("state", "{}", {{"Origin", origin}});
    ASSERT_TRUE(res) << origin;
    EXPECT_EQ(res->status, 403) << origin;
  }
  EXPECT_EQ(api("state", "{}", {{"Origin", own}})->status, 200);
  EXPECT_EQ(api("state", "{}")->status, 200);
}

TEST_F(RunningProgram, OtherMethodsThanGetOnPageFilesGet405) {
  auto head = client().Head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  // A wrong method gets 405 with a body of just a newline in UTF-8 plain text, and still carries
  // the protective headers.
  auto put = client().Put("/", "x", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  EXPECT_EQ(put->body, "\n");
  EXPECT_EQ(put->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  expectProtectiveHeaders(put, "PUT /");
  EXPECT_EQ(client().Post("/", "{}", "application/json")->status, 405);
}

TEST_F(RunningProgram, ServesThePageFiles) {
  auto index = client().Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<"), std::string::npos);
  // No Last-Modified header is sent, along with Cache-Control no-store.
  EXPECT_FALSE(index->has_header("Last-Modified"));
  expectProtectiveHeaders(index, "GET /");
  // The files carried inside the program are those of ui/ byte for byte,
  // app.js as its parts joined.
  const std::filesystem::path ui = ZOVA_UI_DIR;
  // ZOVA_UI_DIR names the ui folder whose files must match the served ones byte for byte.
  EXPECT_EQ(index->body, readFile(ui / "index.html"));
  auto script = client().Get("/app.js");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script->body, joinedScript(ui));
  auto style = client().Get("/style.css");
  EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(style->body, readFile(ui / "style.css"));

  // /index.html is redirected with 301 rather than served a second time.
  auto redirect = client().Get("/index.html");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  // Nothing else of ui/ is served: neither its notes nor the script's parts.
  std::vector<std::string> notServed = {"/api", "/nothing.js", "/ui/app.js", "/app.js/", "/README.md", "/app"};
  for (const auto& entry : std::filesystem::directory_iterator(ui / "app")) {
    notServed.push_back("/app/" + entry.path().filename().string());
    notServed.push_back("/" + entry.path().filename().string());
  }
  for (const std::string& path : notServed) {
    auto res = client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    expectProtectiveHeaders(res, path);
  }
}

TEST_F(RunningProgram, ReadsAtMost16KiBOfInput) {
  // Builds a JSON object exactly size bytes long. The head is 10 bytes and the tail 2, so
  // padded(16384) holds 16372 'a's. It only works for sizes of 12 or more.
  auto padded = [](std::size_t size) {
    std::string head = R"({"Query":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  EXPECT_EQ(api("state", padded(16384))->status, 200);
  // One byte over 16384 is refused with 400 and the input-error message.
  auto over = api("state", padded(16385));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 400);
  EXPECT_EQ(over->body, "Yêu cầu không hợp lệ\n");
  expectProtectiveHeaders(over, "oversized");
  // Only the first value counts: white space after a complete object is no harm.
  EXPECT_EQ(api("state", "{}" + std::string(20000, ' '))->status, 200);
}

TEST_F(RunningProgram, DecodesTheInputBeforeRunningTheCommand) {
  struct Case {
    const char* body;
    int status;
  };
  // Bodies that fail to decode get 400: empty, truncated, a string ID, a numeric Account, or an
  // array. Text after a complete object, an unknown field and a null field are all accepted.
  const Case cases[] = {
      {"", 400},   {"{", 400},           {R"({"ID":"5"})", 400},      {R"({"Account":5})", 400}, {"[]", 400},
      {"{}", 200}, {"{} trailing", 200}, {R"({"Unknown":[1]})", 200}, {R"({"Mode":null})", 200},
  };
  for (const auto& c : cases) {
    auto res = api("state", c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
    if (c.status == 400) {
      EXPECT_EQ(res->body, "Yêu cầu không hợp lệ\n") << c.body;
    }
  }
}

TEST_F(RunningProgram, IdAndIDBothChooseTheInvoice) {
  // Both the lower-case "id" and "ID" keys must pick invoice 5 from the prepared store.
  for (const char* body : {R"({"Account":"kho-12","id":5})", R"({"Account":"kho-12","ID":5})"}) {
    auto res = api("detail", body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 200) << body << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    auto value = json::parse(res->body);
    ASSERT_TRUE(value.has_value()) << res->body;
    EXPECT_EQ(value->find("invoice")->find("ID")->text(), "5") << body;
    // Each JSON answer ends with a newline.
    EXPECT_EQ(res->body.back(), '\n');
    expectProtectiveHeaders(res, body);
  }
}

TEST_F(RunningProgram, RemembersTheIdentityOfAnEarlierRunOffline) {
  auto state = api("state", "{}");
  ASSERT_TRUE(state);
  // State from the earlier run: the stored identity, offline, an idle progress record, and the
  // version string.
  EXPECT_EQ(state->body, R"({"identity":)" + toJSON(sampleIdentity()) +
                             R"(,"online":false,"progress":{"Running":false,"Stage":"","Found":0,"Saved":0,)"
                             R"("Failed":0,"Errors":null},"version":"3.0.2"})"
                             "\n");
  auto list = api("list", R"({"Account":"kho-12","From":"2025-03-01","To":"2025-03-31"})");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200) << list->body;
  // The list for account kho-12 over the period holding the prepared row finds invoice 5 as a
  // purchase.
  EXPECT_NE(list->body.find(R"("ID":5,"Kind":"purchase")"), std::string::npos) << list->body;
  // Adding "Kind":"all" makes the command fail. Its error text comes back as a 400 with the
  // protective headers.
  auto error = api("list", R"({"Account":"kho-12","Kind":"all","From":"2025-03-01","To":"2025-03-31"})");
  EXPECT_EQ(error->status, 400);
  EXPECT_EQ(error->body, "Kỳ hoặc loại hóa đơn không hợp lệ.\n");
  expectProtectiveHeaders(error, "command error");
}

// Without the running copy's window file there is nothing to hand over to
// (a second start that finds it is tested in handover_e2e_test.cpp).
TEST_F(RunningProgram, ASecondCopyWithoutTheWindowFileWaitsForTheStoreAndGivesUp) {
  // Removed for the rest of the suite as well, because the program is shared.
  std::filesystem::remove(home->dataFolder() / "cua-so.txt");
  auto start = std::chrono::steady_clock::now();
  Program second(*home);
  auto status = second.waitForExit(10s);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  // The second copy waits at least about 900 ms for the store lock before giving up with status 1
  // and the store-in-use message.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(second.standardError(), "ZOVA Hóa Đơn: Kho đang mở trong một cửa sổ ZOVA Hóa Đơn khác.\n");
  // The first copy carries on.
  EXPECT_EQ(api("state", "{}")->status, 200);
}

TEST(ProgramStart, FirstStartMakesAPrivateDataFolderAndStoreAndExitEndsWithStatus0) {
  ProgramHome home;
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  // A first start creates the vendor folder "Quillmar" under the configuration folder, as well as
  // the data folder, each with mode 0700.
  EXPECT_EQ(fileMode(home.config() / "Quillmar"), 0700u);
  EXPECT_EQ(fileMode(home.dataFolder()), 0700u);
  EXPECT_EQ(fileMode(home.storeFile()), 0600u);

  httplib::Client client("127.0.0.1", program.port);
  httplib::Headers token = {{"X-ZOVA-App", program.token}};
  auto state = client.Post("/api/state", token, "{}", "application/json");
  ASSERT_TRUE(state);
  // With no earlier run, the identity is empty: UID 0, no name and null accounts.
  EXPECT_NE(state->body.find(R"({"identity":{"UID":0,"Name":"","Accounts":null},"online":false)"), std::string::npos);
  auto exit = client.Post("/api/exit", token, "{}", "application/json");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 200);
  // The exit command answers "true\n", and the program then ends with status 0 and nothing on
  // standard error.
  EXPECT_EQ(exit->body, "true\n");
  EXPECT_EQ(program.waitForExit(10s), 0) << program.standardError();
  EXPECT_EQ(program.standardError(), "");
}

TEST(ProgramStart, FallsBackToTheDefaultBrowser) {
  ProgramHome home(Browser::DefaultOnly);
  Program program(home);
  ASSERT_TRUE(program.waitForWindow()) << program.standardError();
  // With only a default browser, the program gets the plain URL without "--app=".
  EXPECT_EQ(program.browserArgument, "http://" + program.host + "/#" + program.token);
  httplib::Client client("127.0.0.1", program.port);
  client.Post("/api/exit", {{"X-ZOVA-App", program.token}}, "{}", "application/json");
  EXPECT_EQ(program.waitForExit(10s), 0);
}

TEST(ProgramStart, FailsWithoutAnyWayToOpenAWindow) {
  ProgramHome home(Browser::None);
  Program program(home);
  EXPECT_EQ(program.waitForExit(10s), 1);
  // rfind(prefix, 0) == 0 checks that standard error starts with the window-failure message.
  EXPECT_EQ(program.standardError().rfind("ZOVA Hóa Đơn: Không mở được cửa sổ ứng dụng: ", 0), 0u)
      << program.standardError();
  // The store was closed: another start can take it at once.
  store::Options noWait;
  // With a lock timeout of 0, open fails at once if the store is still locked, so success shows
  // the failed start released it.
  noWait.lockTimeout = std::chrono::milliseconds(0);
  auto db = store::open(home.storeFile().string(), noWait);
  EXPECT_TRUE(db.has_value());
}

}  // namespace
}  // namespace zova::testing
