// The sign-in commands and the sync command in-process: dispatch over an App
// whose server origin is the fake accounting server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "app/messages.h"
#include "core/version.h"
#include "fakeserver/fake_server.h"
#include "remote/errors.h"
#include "remote/remote.h"
#include "support/app_fixture.h"
#include "support/job_fixture.h"
#include "sync/job.h"

namespace zova::testing {
namespace {

using remote::errSessionExpired;
using remote::Remote;

// This is the fake server's registration path; a fault queued on it replaces the answer "connect"
// gets.
const std::string kSaveAccountPath = "/web/dataset/call_kw/zantor.tax.download.account/save_account";

fake::FakeServer& server() { return fakeServer(); }

// errorOf and answerOf turn either outcome into plain text, "(no error)" for a success and
// "(none)" for an empty answer, so expectations compare strings.
std::string errorOf(const Result<app::CommandAnswer>& r) { return r ? "(no error)" : r.error().text(); }
std::string answerOf(const Result<app::CommandAnswer>& r) {
  if (!r) return "error: " + r.error().text();
  return r->value_or("(none)");
}

// The defaults are the fixture's real credentials.
Input loginInput(std::string user = kUser, std::string password = kPassword) {
  Input in;
  in.Username = std::move(user);
  in.Password = std::move(password);
  return in;
}

// The default tax-portal password lets most calls vary only the name and tax code.
Input connectInput(std::string name, std::string tax, std::string password = "mk-thue") {
  Input in;
  in.Name = std::move(name);
  in.Tax = std::move(tax);
  in.Password = std::move(password);
  return in;
}

// The period is always January 2025, and Kind keeps its default.
Input syncInput(const std::string& account, const std::string& mode) {
  Input in;
  in.Account = account;
  in.From = "2025-01-01";
  in.To = "2025-01-31";
  in.Mode = mode;
  return in;
}

// This is the identity a sign-in as the fixture user should give: kUID, then the download account
// and the company account in that order.
Identity signedInIdentity() {
  Identity id;
  id.UID = kUID;
  id.Name = "Kế Toán";
  id.Accounts = {downloadAccount(), companyAccount()};
  return id;
}

class SignIn : public ::testing::Test {
 protected:
  // Only the CA must match, because the App's origin is set afterwards to the fake server's own
  // origin.
  void SetUp() override {
    if (buildCAFile() != fake::caFile()) {
      GTEST_SKIP() << "this build does not trust the fake server's CA (configure with ZOVA_CA_FILE=" << fake::caFile()
                   << ")";
    }
    ServerInvoice inv;
    inv.id = 100;
    inv.date = "2025-01-10";
    ServerData data;
    data.documents = {inv};
    // The fixture holds one invoice, 100, dated 10 January.
    ASSERT_TRUE(server().loadFixture(fixtureJSON(data)));
    f.app->origin = server().origin();
  }

  // A failed log read is reported as a failure, so requests().empty() passes only when the log was
  // really read.
  std::vector<fake::RecordedRequest> requests() {
    auto log = server().requests();
    EXPECT_TRUE(log) << log.error().text();
    return log ? *log : std::vector<fake::RecordedRequest>{};
  }

  // Each accessor copies its field under app->mu, the lock a running job also needs before it
  // reports.
  Identity identity() {
    std::lock_guard lock(f.app->mu);
    return f.app->id;
  }
  std::shared_ptr<Remote> remote() {
    std::lock_guard lock(f.app->mu);
    return f.app->remote;
  }
  Progress progress() {
    std::lock_guard lock(f.app->mu);
    return f.app->progress;
  }
  // This is the identity the archive keeps for the next start, apart from the in-memory id.
  Identity remembered() { return f.app->archive.current().value(); }

  void signIn() {
    ASSERT_EQ(answerOf(f.call("login", loginInput())), "true");
    // Clearing the log after login makes each test's request checks see only what follows the
    // sign-in.
    ASSERT_TRUE(server().clearRequests());
  }

  // Starts a job and waits for its end.
  Result<app::CommandAnswer> syncAndWait(const Input& in) {
    auto answer = f.call("sync", in);
    // waitIdle blocks until no job runs, so progress read afterwards is final.
    f.app->jobs.waitIdle();
    return answer;
  }

  AppFixture f;
};

// ---- login -------------------------------------------------------------------

TEST_F(SignIn, LoginNeedsBothFieldsBeforeAnyRequest) {
  for (const auto& in : {loginInput("", "x"), loginInput("x", ""), loginInput("", "")}) {
    // Any empty field gets the same message, and no request reaches the server.
    EXPECT_EQ(errorOf(f.call("login", in)), "Nhập tài khoản và mật khẩu ZOVA.");
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(identity().UID, 0);
}

TEST_F(SignIn, LoginRemembersTheIdentityAndEmptiesTheProgress) {
  {
    // Progress is set first so the test can see that login empties it.
    std::lock_guard lock(f.app->mu);
    f.app->progress.Stage = sync::kStageDone;
    f.app->progress.Saved = 3;
  }
  // The user name goes out as typed, blanks included.
  EXPECT_EQ(answerOf(f.call("login", loginInput(kUser, kPassword))), "true");

  EXPECT_EQ(identity(), signedInIdentity());
  EXPECT_EQ(remembered(), signedInIdentity());
  EXPECT_NE(remote(), nullptr);
  EXPECT_EQ(progress(), Progress{});
  bool sawLogin = false;
  for (const auto& r : requests()) {
    if (r.Path == "/web/session/authenticate") {
      sawLogin = true;
      // The login field is checked exactly as sent in the authentication body.
      EXPECT_NE(r.Body.find(std::string(R"("login":")") + kUser + "\""), std::string::npos) << r.Body;
    }
  }
  EXPECT_TRUE(sawLogin);
}

TEST_F(SignIn, FailedLoginKeepsTheEarlierSignIn) {
  signIn();
  auto before = remote();
  {
    std::lock_guard lock(f.app->mu);
    f.app->progress.Stage = sync::kStageDone;
  }

  // A wrong password fails, and the remote, the identity in memory and in the archive, and the
  // progress stay as before, with the program still online.
  EXPECT_NE(errorOf(f.call("login", loginInput(kUser, "sai-mat-khau"))), "(no error)");

  EXPECT_EQ(remote(), before);
  EXPECT_EQ(identity(), signedInIdentity());
  EXPECT_EQ(remembered(), signedInIdentity());
  EXPECT_EQ(progress().Stage, sync::kStageDone);
  auto state = f.call("state", {});
  ASSERT_TRUE(state);
  EXPECT_NE((*state)->find(R"("online":true)"), std::string::npos);
}

// ---- logout ------------------------------------------------------------------

TEST_F(SignIn, LogoutForgetsEverythingWithoutAskingTheServer) {
  signIn();
  {
    std::lock_guard lock(f.app->mu);
    // Progress is set first so the test can see logout empty it without any request.
    f.app->progress.Stage = sync::kStagePartial;
  }
  EXPECT_EQ(answerOf(f.call("logout", {})), "true");

  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(identity(), Identity{});
  EXPECT_EQ(remembered(), Identity{});
  EXPECT_EQ(remote(), nullptr);
  EXPECT_EQ(progress(), Progress{});
}

// ---- connect -----------------------------------------------------------------

TEST_F(SignIn, ConnectChecksSignInAndInputBeforeAnyRequest) {
  // A remembered identity without a remote counts as offline, so "connect" is refused.
  f.remember(signedInIdentity());  // remembered from an earlier run, but offline
  EXPECT_EQ(errorOf(f.call("connect", connectInput("Cửa hàng", "0312345678"))), "Đăng nhập ZOVA để thêm MST.");
  signIn();
  // A name of only blanks counts as empty, as does an empty password, and neither sends a request.
  EXPECT_EQ(errorOf(f.call("connect", connectInput(" \t ", "0312345678"))), "Nhập tên, MST và mật khẩu cổng Thuế.");
  EXPECT_EQ(errorOf(f.call("connect", connectInput("Cửa hàng", "0312345678", ""))),
            "Nhập tên, MST và mật khẩu cổng Thuế.");
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(identity(), signedInIdentity());
}

TEST_F(SignIn, ConnectAddsTheRegisteredAccountOnce) {
  signIn();
  auto answer = f.call("connect", connectInput(" Cửa hàng Hoa ", "0312345678", "mk <&>"));
  ASSERT_EQ(answerOf(answer), "\"kho-13\"");
  Identity expected = signedInIdentity();
  expected.Accounts.push_back({"kho-13", "Cửa hàng Hoa", "0312345678", "kho", 13});
  EXPECT_EQ(identity(), expected);
  EXPECT_EQ(remembered(), expected);
  auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  // Name and password go out untrimmed.
  EXPECT_NE(
      log[0].Body.find(R"({"gdt_password":"mk \u003c\u0026\u003e","name":" Cửa hàng Hoa ","tax_code":"0312345678"})"),
      std::string::npos)
      << log[0].Body;

  // Registering a known tax code again answers the same key and adds nothing.
  EXPECT_EQ(answerOf(f.call("connect", connectInput("Cửa hàng Hoa", "0312345678"))), "\"kho-13\"");
  EXPECT_EQ(identity(), expected);
  // The fixture account's own tax code also answers its existing key, kho-12, and nothing is
  // added.
  EXPECT_EQ(answerOf(f.call("connect", connectInput("Minh An", "0101234567"))), "\"kho-12\"");
  EXPECT_EQ(identity(), expected);
}

TEST_F(SignIn, ConnectAcceptsOnlyAConfirmedAnswerForTheSameTaxCode) {
  struct Case {
    const char* what;
    const char* result;  // the server's "save_account" answer
    const char* typedTax;
    bool accepted;
  };
  // In the only accepted case the typed and answered tax codes differ in blanks, a hyphen and
  // letter case; id 0, a negative id, another tax code or none are refused.
  const Case cases[] = {
      {"tax code with a hyphen and lower case", R"({"id":21,"name":"A","tax_code":"0312345678-00a"})",
       " 031234567800A ", true},
      {"id 0", R"({"id":0,"name":"A","tax_code":"0312345678"})", "0312345678", false},
      {"negative id", R"({"id":-4,"name":"A","tax_code":"0312345678"})", "0312345678", false},
      {"another tax code", R"({"id":22,"name":"A","tax_code":"0312345679"})", "0312345678", false},
      {"no tax code", R"({"id":23,"name":"A"})", "0312345678", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // signIn clears the request log each round, and each case queues its own fault.
    signIn();
    Identity before = identity();
    ASSERT_TRUE(
        server().queueFault(std::string(R"({"path":")") + kSaveAccountPath + R"(","result":)" + c.result + "}"));
    auto answer = f.call("connect", connectInput("A", c.typedTax));
    if (c.accepted) {
      EXPECT_EQ(answerOf(answer), "\"kho-21\"");
      // The stored account keeps the tax code the server answered, not the typed one.
      EXPECT_EQ(identity().Accounts.back(), (Account{"kho-21", "A", "0312345678-00a", "kho", 21}));
    } else {
      EXPECT_EQ(errorOf(answer), "ZOVA chưa xác nhận tài khoản tải.");
      EXPECT_EQ(identity(), before);
      EXPECT_EQ(remembered(), before);
    }
  }
}

// ---- sync command --------------------------------------------------------------

TEST_F(SignIn, SyncNeedsASignedInServerAndAModeTheAccountAllows) {
  f.remember(signedInIdentity());
  // A remembered but offline identity is refused before any mode check.
  EXPECT_EQ(errorOf(f.call("sync", syncInput("kho-12", "sync"))), "Đăng nhập ZOVA để đồng bộ.");
  signIn();
  // The refused modes are "source" for a company account, a wrongly cased mode, an empty mode and
  // an unknown one; none starts a job, changes progress or sends a request.
  for (const auto& [account, mode] : std::vector<std::pair<std::string, std::string>>{
           {"zova-3", "source"}, {"kho-12", "Sync"}, {"kho-12", ""}, {"kho-12", "all"}}) {
    EXPECT_EQ(errorOf(f.call("sync", syncInput(account, mode))), "Nguồn đồng bộ không hợp lệ.") << account << mode;
  }
  EXPECT_EQ(f.app->jobs.running(), 0);
  EXPECT_EQ(progress(), Progress{});
  EXPECT_TRUE(requests().empty());
}

TEST_F(SignIn, SyncStartsTheJobAndAnswersAtOnce) {
  signIn();
  for (const auto& [account, mode] : std::vector<std::pair<std::string, std::string>>{
           {"kho-12", "source"}, {"kho-12", "sync"}, {"zova-3", "sync"}, {"kho-12", "missing"}}) {
    SCOPED_TRACE(account + " " + mode);
    Result<app::CommandAnswer> answer;
    {
      // While the command holds the lock the job cannot report anything.
      std::lock_guard lock(f.app->mu);
      // Dispatching while the test holds mu shows the command's own effect before the job can
      // report: running, the starting stage and one job.
      answer = app::dispatch(*f.app, f.response, f.request, {}, "sync", syncInput(account, mode));
      EXPECT_TRUE(f.app->progress.Running);
      EXPECT_EQ(f.app->progress.Stage, sync::kStageStarting);
      EXPECT_EQ(f.app->jobs.running(), 1);
    }
    EXPECT_EQ(answerOf(answer), "true");
    f.app->jobs.waitIdle();
    Progress p = progress();
    EXPECT_FALSE(p.Running);
    // Each of the four modes ends in the done stage.
    EXPECT_EQ(p.Stage, sync::kStageDone);
  }
  // The download account's invoice was stored with its original.
  auto listing = f.app->archive.list(f.scopeOf("kho-12"), "", "2025-01-01", "2025-01-31");
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->rows.size(), 1u);
  EXPECT_TRUE(listing->rows[0].HasXML);
}

TEST_F(SignIn, CommandsThatChangeTheSignInWaitForTheJob) {
  signIn();
  // A 10 s delay on the file download path holds the job long enough to send the other commands.
  ASSERT_TRUE(server().queueFault(R"({"path":"/zantor/tai-du-lieu/file/","delay":10})"));
  ASSERT_EQ(answerOf(f.call("sync", syncInput("kho-12", "sync"))), "true");
  // Each of the four is refused with kBusy while the job runs, and the sign-in stays unchanged.
  for (const char* name : {"login", "logout", "connect", "sync"}) {
    EXPECT_EQ(errorOf(f.call(name, syncInput("kho-12", "sync"))), app::kBusy) << name;
  }
  EXPECT_EQ(identity(), signedInIdentity());
  EXPECT_NE(remote(), nullptr);
  // "cancel" during the held-up download ends the job without a line.
  for (int i = 0; i < 200 && !progress().Stage.starts_with(sync::kStageDownload); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(progress().Stage, std::string(sync::kStageDownload) + "C25TAA / 100");
  // Cancel ends the job in the cancelled stage without counting a failure, and logout then works
  // again.
  EXPECT_EQ(answerOf(f.call("cancel", {})), "true");
  f.app->jobs.waitIdle();
  Progress p = progress();
  EXPECT_EQ(p.Stage, sync::kStageCancelled);
  EXPECT_EQ(p.Failed, 0);
  EXPECT_EQ(answerOf(f.call("logout", {})), "true");
}

TEST_F(SignIn, ExpiredSessionDuringTheJobLeavesTheProgramOffline) {
  signIn();
  // With sessions expired before the job, it fails, the remote is dropped and the program goes
  // offline, while the identity stays remembered.
  ASSERT_TRUE(server().expireSessions());
  EXPECT_EQ(answerOf(syncAndWait(syncInput("kho-12", "sync"))), "true");

  EXPECT_EQ(remote(), nullptr);
  EXPECT_EQ(identity(), signedInIdentity());  // still remembered
  Progress p = progress();
  EXPECT_EQ(p.Errors, std::vector<std::string>{errSessionExpired.text()});
  EXPECT_EQ(p.Stage, sync::kStageFailed);
  auto state = f.call("state", {});
  ASSERT_TRUE(state);
  EXPECT_NE((*state)->find(R"("online":false)"), std::string::npos);
  EXPECT_EQ(errorOf(f.call("sync", syncInput("kho-12", "sync"))), "Đăng nhập ZOVA để đồng bộ.");
}

}  // namespace
}  // namespace zova::testing
