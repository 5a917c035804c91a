// Sign-in, account discovery and registration against the fake server.
#include <gtest/gtest.h>

#include <algorithm>

#include "remote_test_support.h"

namespace zova::testing {
namespace {

using remote::errorIs;
using remote::errSessionExpired;

// Each request is written as "METHOD path", the form paths() returns, and JSON-RPC calls go to
// call_kw/<model>/<method>.
const std::string kAuthenticate = "POST /web/session/authenticate";
const std::string kSessionInfo = "POST /web/session/get_session_info";
const std::string kWorkspace = "POST /web/dataset/call_kw/zantor.tax.download.account/workspace";
const std::string kHasGroup = "POST /web/dataset/call_kw/res.users/has_group";
const std::string kReadUser = "POST /web/dataset/call_kw/res.users/read";
const std::string kReadCompanies = "POST /web/dataset/call_kw/res.company/read";

// Builds a download account whose key is "kho-" plus the id, so kho(11, ...) gets the key
// "kho-11". zova() does the same for companies.
Account kho(std::int64_t id, std::string name, std::string tax) {
  return Account{"kho-" + std::to_string(id), std::move(name), std::move(tax), "kho", id};
}
Account zova(std::int64_t id, std::string name, std::string tax) {
  return Account{"zova-" + std::to_string(id), std::move(name), std::move(tax), "zova", id};
}

using Login = RemoteTest;

TEST_F(Login, AccountingUserGetsDownloadAccountsThenCompaniesWithATaxCode) {
  // Login runs in this order: the sign-in page, authenticate, the session check, then the
  // workspace accounts, the group, the user and the companies. The accounts list download accounts
  // first, then companies.
  auto id = testRemote()->login({}, kUser, kPassword);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(id->UID, 7);
  EXPECT_EQ(id->Name, "Nguyễn Văn An");
  // Download accounts exactly as sent (not trimmed); companies 4 and 5 have
  // no tax code and are not offered.
  std::vector<Account> want = {kho(11, "Công ty A", "0101234567"), kho(12, " Công ty B ", " 0309876543-001 "),
                               zova(3, "Công ty D", "0312345678"), zova(12, "Công ty G", "0401234567")};
  EXPECT_EQ(id->Accounts, want);

  auto requests = log();
  std::vector<std::string> want_paths = {
      "GET /quillmar/dang-nhap", kAuthenticate, kSessionInfo, kWorkspace, kHasGroup, kReadUser, kReadCompanies};
  EXPECT_EQ(paths(), want_paths);
  ASSERT_EQ(requests.size(), want_paths.size());
  // The user name goes as typed, blanks included; the password only here.
  EXPECT_EQ(requests[1].Body,
            R"({"id":1,"jsonrpc":"2.0","method":"call","params":{"db":"zantor","login":"  nguyễn.an ",)"
            R"("password":"mật khẩu \u003c\u0026\u003e \u2028"}})");
  // Every request except authenticate is searched for a word of the password, and the word must
  // not appear.
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (i != 1) {
      EXPECT_EQ(requests[i].Body.find("khẩu"), std::string::npos) << requests[i].Path;
    }
  // The session check sends empty params, so nothing from the sign-in is repeated.
  EXPECT_EQ(requests[2].Body, R"({"id":1,"jsonrpc":"2.0","method":"call","params":{}})");
  EXPECT_EQ(requests[4].json().find("params")->find("args")->items().size(), 2u);
  EXPECT_EQ(json::write(*requests[4].json().find("params")->find("args")), R"([[7],"account.group_account_user"])");
  // The user's company ids are read first. Then all four companies are read, 4 and 5 included,
  // with the same list as allowed_company_ids, and the tax-code filter is applied to the answer.
  EXPECT_EQ(json::write(*requests[5].json().find("params")->find("args")), R"([[7],["company_ids"]])");
  EXPECT_EQ(json::write(*requests[6].json().find("params")),
            R"({"args":[[3,4,5,12],["name","vat"]],"kwargs":{"context":{"allowed_company_ids":[3,4,5,12]}},)"
            R"("method":"read","model":"res.company"})");
  // The session opened at sign-in is the one every later call carries.
  std::string session = requests[2].Cookies["session_id"];
  EXPECT_FALSE(session.empty());
  for (std::size_t i = 3; i < requests.size(); ++i) EXPECT_EQ(requests[i].Cookies["session_id"], session);
}

// Sign-in stops where there is nothing more to read. A user outside the group gets no user read,
// and a user in the group with no companies gets no company read; both cases still succeed.
TEST_F(Login, UsersWithoutCompaniesToReadStopEarly) {
  struct Case {
    const char* user;
    const char* password;
    std::vector<Account> accounts;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      // Outside the accounting group: no "read" at all, although the user
      // belongs to company 3.
      {"binh",
       "binh-pw",
       {kho(13, "Hộ kinh doanh C", "8012345678")},
       {"GET /quillmar/dang-nhap", kAuthenticate, kSessionInfo, kWorkspace, kHasGroup}},
      // In the group but without companies: no "read" of the companies.
      {"cuong",
       "cuong-pw",
       {},
       {"GET /quillmar/dang-nhap", kAuthenticate, kSessionInfo, kWorkspace, kHasGroup, kReadUser}},
  };
  for (const auto& c : cases) {
    // Clears the previous case's login requests from the log so that paths() shows only this case.
    ASSERT_TRUE(server().clearRequests());
    auto id = testRemote()->login({}, c.user, c.password);
    ASSERT_TRUE(id) << c.user << ": " << id.error().text();
    EXPECT_EQ(id->Accounts, c.accounts) << c.user;
    EXPECT_EQ(paths(), c.paths) << c.user;
  }
}

TEST_F(Login, WrongPasswordGivesTheServerMessage) {
  // The server's own error message reaches the caller behind a prefix, not a generic text.
  auto id = testRemote()->login({}, kUser, "sai");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text(), "ZOVA: Sai tên đăng nhập hoặc mật khẩu.");
}

TEST_F(Login, SignInPageRedirectFailsBeforeThePasswordIsSent) {
  // The fault hits only the sign-in page, so the redirect is seen before authenticate is sent.
  queue(R"({"path":"/quillmar/dang-nhap","status":302,"headers":{"Location":"/web/login"}})");
  auto id = testRemote()->login({}, kUser, kPassword);
  ASSERT_FALSE(id);
  EXPECT_TRUE(errorIs(id.error(), errSessionExpired));
  EXPECT_EQ(id.error().text(), "Phiên ZOVA đã hết hạn. Đăng nhập lại để tiếp tục.");
  EXPECT_EQ(paths(), std::vector<std::string>{"GET /quillmar/dang-nhap"});
}

TEST_F(Login, AnswersThatDoNotConfirmTheSignIn) {
  struct Case {
    const char* name;
    std::string fault;
    std::string message;
  };
  const std::string notConfirmed = "ZOVA chưa xác nhận tài khoản.";
  const std::string mismatch = "Phiên đăng nhập ZOVA không khớp tài khoản.";
  const std::string rights = "Chưa xác định được quyền doanh nghiệp.";
  // Each fault replaces one answer in the login chain. Authenticate faults give notConfirmed,
  // session-check faults give mismatch, user-read faults give rights, and values of the wrong type
  // give a decoder error. The database name is compared with case, so "Zantor" fails.
  const Case cases[] = {
      {"uid 0", R"({"path":"/web/session/authenticate","result":{"uid":0,"db":"zantor","name":"A"}})", notConfirmed},
      {"no uid", R"({"path":"/web/session/authenticate","result":{"uid":null,"db":"zantor"}})", notConfirmed},
      {"null result", R"({"path":"/web/session/authenticate","result":null})", notConfirmed},
      {"other database", R"({"path":"/web/session/authenticate","result":{"uid":7,"db":"Zantor","name":"A"}})",
       notConfirmed},
      {"session of another user",
       R"({"path":"/web/session/get_session_info","result":{"uid":8,"db":"zantor","username":"Nguyễn.An"}})", mismatch},
      {"session in another database",
       R"({"path":"/web/session/get_session_info","result":{"uid":7,"db":"other","username":"Nguyễn.An"}})", mismatch},
      {"session of another name",
       R"({"path":"/web/session/get_session_info","result":{"uid":7,"db":"zantor","username":"Nguyễn.Anh"}})",
       mismatch},
      {"user record not answered", R"({"path":"/web/dataset/call_kw/res.users/read","result":[]})", rights},
      {"two user records",
       R"({"path":"/web/dataset/call_kw/res.users/read","result":[{"company_ids":[3]},{"company_ids":[3]}]})", rights},
      {"workspace tax code false",
       R"({"path":"/web/dataset/call_kw/zantor.tax.download.account/workspace",)"
       R"("result":{"accounts":[{"id":1,"name":"A","tax_code":false}]}})",
       "json:"},
      {"uid as text", R"({"path":"/web/session/authenticate","result":{"uid":"7","db":"zantor"}})", "json:"},
  };
  for (const auto& c : cases) {
    queue(c.fault);
    auto id = testRemote()->login({}, kUser, kPassword);
    ASSERT_FALSE(id) << c.name;
    // "json:" in the message column marks a decoder error, and only that prefix is checked.
    if (c.message == "json:") {
      EXPECT_TRUE(id.error().text().starts_with("json:")) << c.name << ": " << id.error().text();
    } else {
      EXPECT_EQ(id.error().text(), c.message) << c.name;
    }
    // Clearing faults keeps a fault that one case did not use from reaching the next case.
    ASSERT_TRUE(server().clearFaults());
  }
}

TEST_F(Login, UserNameMatchesTheSessionWithoutRegardToCase) {
  // The server reports the name in other letter case (ễ against Ễ); blanks
  // typed around it are not compared.
  queue(R"({"path":"/web/session/get_session_info","result":{"uid":7,"db":"zantor","username":"NGUYỄN.AN"}})");
  auto id = testRemote()->login({}, kUser, kPassword);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(id->UID, 7);
}

TEST_F(Login, WorkspaceAndCompanyRecordsFollowTheValueRules) {
  // In the workspace answer, id 0 is dropped, member names match in any letter case, and a
  // repeated id stays as a second account.
  queue(R"({"path":"/web/dataset/call_kw/zantor.tax.download.account/workspace","result":{"accounts":[
      {"id":0,"name":"bỏ qua","tax_code":"1"},
      {"id":21,"name":"Thứ nhất","tax_code":"0101"},
      {"id":22,"NAME":"Thứ hai","Tax_Code":"0202"},
      {"id":21,"name":"Lặp lại","tax_code":"0101"}]}})");
  // In the companies answer, a numeric id given as text with blanks counts, but 13.0 and "abc" do
  // not. A tax code must be non-empty after trimming, may be a number (4030 becomes "4030") and is
  // trimmed, unlike download accounts. A missing name becomes empty.
  queue(R"({"path":"/web/dataset/call_kw/res.company/read","result":[
      {"id":" 12 ","name":"Chữ","vat":" 0401 "},
      {"id":13.0,"name":"Số thực","vat":"0402"},
      {"id":14,"name":"Sai","vat":false},
      {"id":15,"name":"Rỗng","vat":""},
      {"id":16,"name":"Trắng","vat":"   "},
      {"id":17,"name":"Số","vat":4030},
      {"id":"abc","name":"Không số","vat":"0404"},
      {"id":18,"vat":"0405"}]})");
  auto id = testRemote()->login({}, kUser, kPassword);
  ASSERT_TRUE(id) << id.error().text();
  std::vector<Account> want = {kho(21, "Thứ nhất", "0101"), kho(22, "Thứ hai", "0202"), kho(21, "Lặp lại", "0101"),
                               zova(12, "Chữ", "0401"),     zova(17, "Số", "4030"),     zova(18, "", "0405")};
  EXPECT_EQ(id->Accounts, want);
}

TEST_F(Login, NullGroupAnswerCountsAsOutsideTheGroup) {
  // A null group answer is taken as false, so no user read follows and only the two download
  // accounts remain.
  queue(R"({"path":"/web/dataset/call_kw/res.users/has_group","result":null})");
  auto id = testRemote()->login({}, kUser, kPassword);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(id->Accounts.size(), 2u);
  auto p = paths();
  EXPECT_EQ(std::count(p.begin(), p.end(), kReadUser), 0);
}

using Register = RemoteTest;

TEST_F(Register, SaveAccountSendsThePayloadAndReadsTheAnswer) {
  auto remote = signIn();
  auto saved = remote->saveAccount({}, " Công ty Mới ", "0505-001", "mật<khẩu>");
  ASSERT_TRUE(saved) << saved.error().text();
  // The id is above 13, the highest download account id in the fixture, so it belongs to a new
  // record.
  EXPECT_GT(saved->ID, 13);
  EXPECT_EQ(saved->Name, "Công ty Mới");
  EXPECT_EQ(saved->Tax, "0505001");
  auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Path, "/web/dataset/call_kw/zantor.tax.download.account/save_account");
  EXPECT_EQ(requests[0].Body,
            R"({"id":1,"jsonrpc":"2.0","method":"call","params":{"args":[{"gdt_password":"mật\u003ckhẩu\u003e",)"
            R"("name":" Công ty Mới ","tax_code":"0505-001"}],"kwargs":{},"method":"save_account",)"
            R"("model":"zantor.tax.download.account"}})");
}

TEST_F(Register, SaveAccountAnswerOfTheWrongShapeIsADecoderError) {
  auto remote = signIn();
  // A text id "5" stands where a number is expected. Company reads accept text ids, but this
  // answer does not.
  queue(R"({"result":{"id":"5","name":"A","tax_code":"1"}})");
  auto saved = remote->saveAccount({}, "A", "1", "p");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("json:")) << saved.error().text();
}

TEST_F(Register, ExpiredSessionIsReportedAsSuch) {
  auto remote = signIn();
  // Sessions expire after sign-in, so the save call is the one that meets the expiry.
  ASSERT_TRUE(server().expireSessions());
  auto saved = remote->saveAccount({}, "A", "0101", "p");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(errorIs(saved.error(), errSessionExpired)) << saved.error().text();
}

}  // namespace
}  // namespace zova::testing
