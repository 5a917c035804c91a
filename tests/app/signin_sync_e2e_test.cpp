// End to end: the real program, built to talk to the fake accounting server
// on its fixed port, signed in, registering accounts and syncing over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "core/json.h"
#include "core/version.h"
#include "fakeserver/fake_server.h"
#include "store/store.h"
#include "support/job_fixture.h"
#include "support/program_runner.h"
#include "support/raw_http.h"
#include "sync/job.h"

namespace zova::testing {
namespace {

using namespace std::chrono_literals;

// The fake server binds this port once per test process, and the program under test must be built
// with its origin pointing here, which SetUp checks before anything else.
constexpr int kFixedPort = 47843;
// This is the fake server's path for registering a download account; a fault queued on it replaces
// the answer that "connect" receives.
const std::string kSaveAccountPath = "/web/dataset/call_kw/zantor.tax.download.account/save_account";

// The "login" command's body: the fixture's user with `password`.
std::string loginBody(std::string_view password) {
  // The JSON is built by hand, with json::appendString quoting and escaping each value, so an
  // empty password still gives a well-formed body that reaches the program's own field check.
  std::string body = R"({"Username":)";
  json::appendString(body, kUser);
  body += R"(,"Password":)";
  json::appendString(body, password);
  return body + "}";
}

// Only id, kind and date are set and every other ServerInvoice field keeps its default, so flags
// such as portalOnly or zipped must be set by the caller afterwards.
ServerInvoice invoice(std::int64_t id, const std::string& kind, const std::string& date) {
  ServerInvoice inv;
  inv.id = id;
  inv.kind = kind;
  inv.date = date;
  return inv;
}

// Download account 12: purchase 100 and sold 101, and purchase 102 that the
// server shows only after a tax-portal pull. Company 3: purchase 200 and a
// zipped sold 201.
ServerData januaryData() {
  ServerData data;
  data.documents = {invoice(100, "purchase", "2025-01-10"), invoice(101, "sold", "2025-01-12"),
                    invoice(102, "purchase", "2025-01-20")};
  // Index 2 is invoice 102, and marking it portal-only keeps it out of a plain sync until a
  // "source" pull, which is why the first sync finds 2 and the second finds 3.
  data.documents[2].portalOnly = true;
  data.invoices = {invoice(200, "purchase", "2025-01-05"), invoice(201, "sold", "2025-01-06")};
  // Index 1 is invoice 201, served zipped; the company sync is still expected to list it with
  // HasXML true.
  data.invoices[1].zipped = true;
  return data;
}

// The function-local static starts the server on the first call and keeps it for the whole test
// binary, shared by every test here. A failed start is kept as nullptr, so later calls return null
// without trying again.
fake::FakeServer* fixedPortServer() {
  static std::unique_ptr<fake::FakeServer> started = []() -> std::unique_ptr<fake::FakeServer> {
    fake::ServerOptions options;
    options.Port = kFixedPort;
    auto s = fake::FakeServer::start(options);
    if (!s) return nullptr;
    return std::move(*s);
  }();
  return started.get();
}

// This builds the sync or list request for January 2025; with kind left empty, Kind is sent as "",
// e.g. body("kho-12","sync") sends Kind "" and Mode "sync". Account and mode are pasted in
// unescaped.
std::string body(const std::string& account, const std::string& mode, const std::string& kind = "") {
  return R"({"Account":")" + account + R"(","Kind":")" + kind + R"(","From":"2025-01-01","To":"2025-01-31","Mode":")" +
         mode + R"("})";
}

// Each test has its own fixture instance with its own ProgramHome, a program started against the
// shared fixed-port server, and January's data loaded before that start.
class SignInAndSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test skips rather than fails when the binary was configured for another origin or CA,
    // since its requests could not reach the fake server.
    if (buildOrigin() != "https://127.0.0.1:" + std::to_string(kFixedPort) || buildCAFile() != fake::caFile()) {
      GTEST_SKIP() << "the program is not built for the fake server (configure with ZOVA_ORIGIN="
                   << "https://127.0.0.1:" << kFixedPort << " and ZOVA_CA_FILE=" << fake::caFile() << ")";
    }
    server = fixedPortServer();
    ASSERT_NE(server, nullptr) << "the fake server did not start on port " << kFixedPort;
    // The fixture is loaded before startProgram, so the program's first exchanges already see
    // January's data.
    ASSERT_TRUE(server->loadFixture(fixtureJSON(januaryData())));
    startProgram();
  }

  void startProgram() {
    // The old program is destroyed before the new one is built on the same home, so the two never
    // run over it together; the restart after "exit" relies on this.
    program.reset();
    program = std::make_unique<Program>(home);
    ASSERT_TRUE(program->waitForWindow()) << program->standardError();
  }

  // Each call opens a new client on the program's local port with the token header; the 30 s read
  // time-out covers commands that wait on the fake server.
  httplib::Result api(const std::string& command, const std::string& input = "{}") {
    httplib::Client c("127.0.0.1", program->port);
    c.set_read_timeout(30, 0);
    return c.Post("/api/" + command, {{"X-ZOVA-App", program->token}}, input, "application/json");
  }

  // The answer's status and body, as one text for comparisons.
  std::string call(const std::string& command, const std::string& input = "{}") {
    auto res = api(command, input);
    // A failed exchange, such as a refused connection or a time-out, becomes "no answer", which
    // the exit race accepts as one outcome of "sync".
    if (!res) return "no answer";
    // For example, a successful login reads "200 true\n", because the newline is part of the body.
    return std::to_string(res->status) + " " + res->body;
  }

  json::Value state() {
    auto res = api("state");
    // EXPECT rather than ASSERT keeps polling loops going, and a bad answer yields an empty Value
    // whose find returns null.
    EXPECT_TRUE(res && res->status == 200);
    if (!res) return {};
    auto v = json::parse(res->body);
    EXPECT_TRUE(v);
    return v ? *v : json::Value();
  }

  // This reads v[a][b] as text, turning booleans into "true" or "false" so they compare like other
  // fields; a missing level gives "(absent)".
  static std::string text(const json::Value& v, const char* a, const char* b) {
    const json::Value* outer = v.find(a);
    const json::Value* inner = outer ? outer->find(b) : nullptr;
    return inner ? (inner->type() == json::Type::Bool ? (inner->asBool() ? "true" : "false") : inner->text())
                 : "(absent)";
  }

  // Polls "state" as the page does until the job has ended; its progress.
  json::Value jobEnd() {
    // It polls up to 300 times, 100 ms apart, about 30 s; testing Running == "false" means an
    // absent field keeps polling instead of ending early.
    for (int i = 0; i < 300; ++i) {
      json::Value s = state();
      if (text(s, "progress", "Running") == "false") return *s.find("progress");
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the job did not end";
    return {};
  }

  // The account's rows in January as "list" answers them: ID and HasXML.
  std::vector<std::pair<std::int64_t, bool>> listed(const std::string& account) {
    // Rows are compared as a whole vector in the order "list" gives them, which in these
    // expectations puts later invoices first.
    auto res = api("list", body(account, ""));
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    std::vector<std::pair<std::int64_t, bool>> out;
    if (!res) return out;
    auto v = json::parse(res->body);
    if (!v || !v->find("rows")) return out;
    for (const auto& row : v->find("rows")->items()) {
      // ID comes back as text and is parsed with stoll, so it compares as a number against the
      // expected pairs.
      out.emplace_back(std::stoll(row.find("ID")->text()), row.find("HasXML")->asBool());
    }
    return out;
  }

  // This signs in as the fixture's user with its real password; the program answers JSON true and
  // a newline.
  void signIn() { ASSERT_EQ(call("login", loginBody(kPassword)), "200 true\n"); }

  // server points into the static owned by fixedPortServer and is not owned here; program is owned
  // here and replaced by each startProgram.
  fake::FakeServer* server = nullptr;
  ProgramHome home;
  std::unique_ptr<Program> program;
};

// Progress is rendered as "Stage | found F saved S failed X", with "?" for a missing count; a
// clean first sync gives the done stage followed by " | found 2 saved 2 failed 0".
std::string progressLine(const json::Value& p) {
  auto field = [&](const char* name) {
    const json::Value* v = p.find(name);
    return v ? v->text() : std::string("?");
  };
  return p.find("Stage")->text() + " | found " + field("Found") + " saved " + field("Saved") + " failed " +
         field("Failed");
}

TEST_F(SignInAndSync, SignInListsTheAccountsAndConnectRegistersMore) {
  // Both checks run before sign-in: the program itself refuses an empty password, and it refuses
  // "connect" while nobody is signed in.
  EXPECT_EQ(call("login", loginBody("")), "400 Nhập tài khoản và mật khẩu ZOVA.\n");
  EXPECT_EQ(call("connect", R"({"Name":"A","Tax":"0312345678","Password":"x"})"), "400 Đăng nhập ZOVA để thêm MST.\n");
  signIn();
  json::Value s = state();
  // The expected identity is user 7 with two fixture accounts, download account 12 first and
  // company 3 second, both with the same tax code.
  EXPECT_EQ(json::write(*s.find("identity")),
            R"({"Accounts":[{"ID":12,"Key":"kho-12","Name":"Công ty Minh An","Source":"kho","Tax":"0101234567"},)"
            R"({"ID":3,"Key":"zova-3","Name":"Công ty Minh An","Source":"zova","Tax":"0101234567"}],)"
            R"("Name":"Kế Toán","UID":7})");
  EXPECT_EQ(text(s, "identity", "UID"), "7");
  EXPECT_EQ(s.find("online")->asBool(), true);

  // A new account, an account already known, and two answers not accepted.
  EXPECT_EQ(call("connect", R"({"Name":"Cửa hàng Hoa","Tax":"0312345678","Password":"mk"})"), "200 \"kho-13\"\n");
  EXPECT_EQ(call("connect", R"({"Name":"Minh An","Tax":"0101234567","Password":"mk"})"), "200 \"kho-12\"\n");
  // These are two faulted answers that "connect" must refuse: an id of 0, and a positive id whose
  // tax code differs from the one typed.
  for (const char* answer :
       {R"({"id":0,"name":"B","tax_code":"0399999999"})", R"({"id":31,"name":"B","tax_code":"0388888888"})"}) {
    // A fault is queued before each call, so each "connect" meets one of the two answers.
    ASSERT_TRUE(server->queueFault(std::string(R"({"path":")") + kSaveAccountPath + R"(","result":)" + answer + "}"));
    EXPECT_EQ(call("connect", R"({"Name":"B","Tax":"0399999999","Password":"mk"})"),
              "400 ZOVA chưa xác nhận tài khoản tải.\n");
  }
  // There are still three accounts because the refused registrations added none, and the new one
  // sits last.
  auto accounts = state().find("identity")->find("Accounts")->items();
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[2].find("Key")->text(), "kho-13");

  // A new start remembers the identity but is offline.
  ASSERT_EQ(call("exit"), "200 true\n");
  ASSERT_EQ(program->waitForExit(15s), 0);
  startProgram();
  s = state();
  EXPECT_EQ(s.find("online")->asBool(), false);
  EXPECT_EQ(s.find("identity")->find("Accounts")->items().size(), 3u);
  EXPECT_EQ(call("sync", body("kho-12", "sync")), "400 Đăng nhập ZOVA để đồng bộ.\n");
}

TEST_F(SignInAndSync, SyncsEachModeForADownloadAndACompanyAccount) {
  signIn();
  // Mode "source" is refused for company account zova-3 even after sign-in.
  EXPECT_EQ(call("sync", body("zova-3", "source")), "400 Nguồn đồng bộ không hợp lệ.\n");

  // Download account: the list refresh shows what the server has published.
  ASSERT_EQ(call("sync", body("kho-12", "sync")), "200 true\n");
  // The first sync finds the two published invoices and saves both, while 102 stays hidden as
  // portal-only.
  EXPECT_EQ(progressLine(jobEnd()), std::string(sync::kStageDone) + " | found 2 saved 2 failed 0");
  EXPECT_EQ(listed("kho-12"), (std::vector<std::pair<std::int64_t, bool>>{{101, true}, {100, true}}));

  // The tax-portal pull brings invoice 102 in; only it is downloaded.
  ASSERT_EQ(call("sync", body("kho-12", "source")), "200 true\n");
  // The job finds all three, but saved is 1 because 100 and 101 already have their originals.
  EXPECT_EQ(progressLine(jobEnd()), std::string(sync::kStageDone) + " | found 3 saved 1 failed 0");
  EXPECT_EQ(listed("kho-12"), (std::vector<std::pair<std::int64_t, bool>>{{102, true}, {101, true}, {100, true}}));

  // Company account: one download fails, "missing" fetches it afterwards.
  ASSERT_TRUE(server->queueFault(R"({"path":"/zantor_gdt/invoice/200/","status":500})"));
  ASSERT_EQ(call("sync", body("zova-3", "sync")), "200 true\n");
  json::Value p = jobEnd();
  EXPECT_EQ(progressLine(p), std::string(sync::kStagePartial) + " | found 2 saved 1 failed 1");
  EXPECT_EQ(json::write(*p.find("Errors")),
            R"(["C25TAA/200 · ZOVA trả về HTTP 500. Kiểm tra phiên đăng nhập hoặc thử lại sau."])");
  // Invoice 200 stays listed without its original, which leaves "missing" something to fetch.
  EXPECT_EQ(listed("zova-3"), (std::vector<std::pair<std::int64_t, bool>>{{201, true}, {200, false}}));

  ASSERT_EQ(call("sync", body("zova-3", "missing")), "200 true\n");
  // "missing" finds both but downloads only 200, the one without an original, so failed is back to
  // 0.
  EXPECT_EQ(progressLine(jobEnd()), std::string(sync::kStageDone) + " | found 2 saved 1 failed 0");
  EXPECT_EQ(listed("zova-3"), (std::vector<std::pair<std::int64_t, bool>>{{201, true}, {200, true}}));
}

TEST_F(SignInAndSync, AJobRefusesSignInChangesAndExitWaitsForIt) {
  signIn();
  // Purchase 100 is downloaded first, then sold 101, which the server holds up.
  ASSERT_TRUE(server->queueFault(R"({"path":"/zantor/tai-du-lieu/file/101/","delay":10})"));
  ASSERT_EQ(call("sync", body("kho-12", "sync")), "200 true\n");
  // It polls up to 100 times, 50 ms apart (about 5 s), until the stage names the held-up download
  // of 101.
  for (int i = 0; i < 100 && text(state(), "progress", "Stage") != std::string(sync::kStageDownload) + "C25TAA / 101";
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(text(state(), "progress", "Running"), "true");

  // While the job runs, each command that changes sign-in or starts a job gets this same answer.
  const std::string busy = "400 Chờ tác vụ hiện tại hoặc bấm Dừng.\n";
  EXPECT_EQ(call("login", loginBody(kPassword)), busy);
  EXPECT_EQ(call("logout"), busy);
  EXPECT_EQ(call("connect", R"({"Name":"A","Tax":"0312345678","Password":"x"})"), busy);
  EXPECT_EQ(call("sync", body("kho-12", "missing")), busy);
  // "list" only reads, so it still answers, showing both rows already in the store.
  EXPECT_EQ(listed("kho-12").size(), 2u);  // reading runs beside the job

  // Exit succeeds despite the running job, and the 20 s wait is longer than the 10 s delay.
  EXPECT_EQ(call("exit"), "200 true\n");
  EXPECT_EQ(program->waitForExit(20s), 0);

  // The store was closed in order: it opens, with what the job stored.
  auto db = store::open(home.storeFile().string());
  ASSERT_TRUE(db) << db.error().text();
  archive::Archive archive(**db);
  EXPECT_EQ(archive.current()->UID, 7);
  // Rows come back as 101 then 100.
  auto rows = archive.list(Scope{7, downloadAccount()}, "", "2025-01-01", "2025-01-31");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_FALSE(rows->rows[0].HasXML);  // 101, cancelled in flight
  EXPECT_TRUE(rows->rows[1].HasXML);   // 100, stored before the exit
}

// The identity that "state" shows, as "<UID> <Name>", from an answer that
// must arrive within 2 s on a fresh connection; "no answer" otherwise.
std::string shownIdentity(const Program& program) {
  // A raw connection sends the request on a fresh socket and gives up on the answer after 2 s.
  RawConnection c(program.port);
  if (!c.send(stateRequest(program.host, program.token))) return "no answer";
  auto answer = c.readAnswer(2s);
  if (!answer || answer->status != 200) return "no answer";
  auto v = json::parse(answer->body);
  const json::Value* id = v ? v->find("identity") : nullptr;
  if (!id || !id->find("UID") || !id->find("Name")) return "no identity in " + answer->body;
  return id->find("UID")->text() + " " + id->find("Name")->text();
}

TEST_F(SignInAndSync, ClosingThePageDuringASignInDropsTheExchangeAndKeepsTheEarlierSignIn) {
  // A second accounting user, to see whose sign-in stays.
  std::string fixture = fixtureJSON(januaryData());
  // User 8 is inserted right after the opening of the users array; the rfind-at-0 check proves the
  // fixture starts with that prefix, and the inserted object's trailing comma separates it from
  // the existing users.
  const std::string users = R"({"users":[)";
  ASSERT_EQ(fixture.rfind(users, 0), 0u);
  fixture.insert(users.size(), R"({"id":8,"login":"thu.ngan","password":"mật khẩu khác","name":"Thu Ngân",)"
                               R"("accounting":true,"company_ids":[3],"download_account_ids":[12]},)");
  ASSERT_TRUE(server->loadFixture(fixture));
  signIn();
  ASSERT_EQ(shownIdentity(*program), "7 Kế Toán");

  // The second sign-in's authentication is held at the server until its
  // client goes away (or 20 s pass).
  ASSERT_TRUE(server->queueFault(R"({"path":"/web/session/authenticate","hold":20})"));
  // The request log is cleared after the hold is queued, so held() finds only this sign-in's
  // authentication.
  ASSERT_TRUE(server->clearRequests());
  RawConnection page(program->port);
  // The login is sent by hand on a connection the test can close, acting as a page that goes away
  // in the middle of signing in.
  ASSERT_TRUE(page.send(rawRequest("POST", "/api/login", program->host,
                                   {"X-ZOVA-App: " + program->token, "Content-Type: application/json"},
                                   R"({"Username":"thu.ngan","Password":"mật khẩu khác"})")));
  // This returns the recorded authentication that carries the second user's login, or nothing
  // while it has not reached the server.
  auto held = [&]() -> std::optional<fake::RecordedRequest> {
    auto log = server->requests();
    if (!log) return std::nullopt;
    for (const auto& r : *log) {
      if (r.Path == "/web/session/authenticate" && r.Body.find("thu.ngan") != std::string::npos) return r;
    }
    return std::nullopt;
  };
  // The loop waits up to 100 × 100 ms, about 10 s.
  for (int i = 0; i < 100 && !held(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(held()) << "the second sign-in never reached the server";

  // The server records ClientClosedAfter once the program's side of the held exchange closes,
  // which is what dropped() looks for.
  page.close();
  auto closed = std::chrono::steady_clock::now();
  auto dropped = [&] {
    auto r = held();
    return r && r->ClientClosedAfter.has_value();
  };
  while (!dropped() && std::chrono::steady_clock::now() - closed < 5s) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(dropped()) << "the exchange was still held 5 s after the page closed";
  // The check runs at once and again a second later: the abandoned sign-in must never replace user
  // 7, even late.
  EXPECT_EQ(shownIdentity(*program), "7 Kế Toán");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shownIdentity(*program), "7 Kế Toán");
  auto log = server->requests();
  ASSERT_TRUE(log);
  // Exactly one authentication since the log was cleared means the dropped sign-in was not
  // retried.
  EXPECT_EQ(std::ranges::count_if(*log, [](const auto& r) { return r.Path == "/web/session/authenticate"; }), 1)
      << "the abandoned sign-in was tried again";
}

TEST_F(SignInAndSync, AnExpiredSessionEndsTheJobAndLeavesTheProgramOffline) {
  signIn();
  // Once sessions expire after sign-in, the job finds nothing, and its single failure is the
  // expired session.
  ASSERT_TRUE(server->expireSessions());
  ASSERT_EQ(call("sync", body("kho-12", "sync", "purchase")), "200 true\n");
  json::Value p = jobEnd();
  EXPECT_EQ(progressLine(p), std::string(sync::kStageFailed) + " | found 0 saved 0 failed 1");
  EXPECT_EQ(json::write(*p.find("Errors")), R"(["Phiên ZOVA đã hết hạn. Đăng nhập lại để tiếp tục."])");
  EXPECT_EQ(state().find("online")->asBool(), false);
  EXPECT_EQ(call("sync", body("kho-12", "sync")), "400 Đăng nhập ZOVA để đồng bộ.\n");

  // Logout still succeeds when offline, and the whole state text then shows zero values, null
  // lists and the build's version.
  EXPECT_EQ(call("logout"), "200 true\n");
  EXPECT_EQ(json::write(state()),
            R"({"identity":{"Accounts":null,"Name":"","UID":0},"online":false,)"
            R"("progress":{"Errors":null,"Failed":0,"Found":0,"Running":false,"Saved":0,"Stage":""},"version":")" +
                versionText() + R"("})");
}

TEST_F(SignInAndSync, ExitSentWithSyncAlwaysEndsTheProgram) {
  // There are eight rounds: even rounds send "sync" first, odd rounds send "exit" first, and round
  // / 2 gives a lag of 0 to 3 ms before the second request.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) startProgram();
    // Faults left by the previous round are cleared before a new 30 s delay is queued.
    ASSERT_TRUE(server->clearFaults());
    signIn();
    // A job that starts waits half a minute for its first answer unless it
    // is cancelled.
    ASSERT_TRUE(server->queueFault(R"({"delay":30})"));

    // Each order in turn, the second request 0 to 3 ms after the first.
    bool syncFirst = round % 2 == 0;
    auto lag = std::chrono::milliseconds(round / 2);
    std::string synced, exited;
    // The latch releases both threads together, and the lag is then applied only by the side that
    // goes second.
    std::latch go(2);
    std::thread syncing([&] {
      go.arrive_and_wait();
      if (!syncFirst) std::this_thread::sleep_for(lag);
      synced = call("sync", body("kho-12", "sync"));
    });
    go.arrive_and_wait();
    if (syncFirst) std::this_thread::sleep_for(lag);
    exited = call("exit");
    syncing.join();

    EXPECT_EQ(exited, "200 true\n");
    // "sync" may start a job, be refused as busy because exit came first, or get no answer while
    // the program shuts down.
    EXPECT_TRUE(synced == "200 true\n" || synced == "400 Chờ tác vụ hiện tại hoặc bấm Dừng.\n" || synced == "no answer")
        << synced;
    // The program must exit within 5 s in every order, far under the 30 s delay, so a job that
    // started must be ended by "exit".
    ASSERT_EQ(program->waitForExit(5s), 0) << "sync answered " << synced;
  }
}

}  // namespace
}  // namespace zova::testing
