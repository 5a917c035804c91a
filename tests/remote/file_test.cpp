// The download of original files against the fake server.
#include <gtest/gtest.h>

#include "remote_test_support.h"

namespace zova::testing {
namespace {

using remote::errNoConnection;
using remote::errorIs;
using remote::errRateLimited;
using remote::errSessionExpired;
using remote::Remote;

// Accounts matching the base fixture: download account 11 owns document 345, company 12 owns
// invoice 345, and company 3 owns neither, so its download of 345 is refused.
const Account kDownload{"kho-11", "Công ty A", "0101234567", "kho", 11};
const Account kCompany{"zova-12", "Công ty G", "0401234567", "zova", 12};
const Account kOtherCompany{"zova-3", "Công ty D", "0312345678", "zova", 3};

// Only the ID is set, because in these tests the account decides the rest of the download address.
Invoice invoice(std::int64_t id) {
  Invoice inv;
  inv.ID = id;
  return inv;
}

// Every "cids=" cookie of a request's Cookie header.
std::vector<std::string> cidsCookies(const fake::RecordedRequest& r) {
  std::vector<std::string> out;
  std::string header = r.header("Cookie");
  // Each search starts one past the previous match, and substr runs to the next ';' or, for the
  // last cookie, to the end of the header. Example: "session_id=s; cids=12" gives {"cids=12"}.
  for (std::size_t at = header.find("cids="); at != std::string::npos; at = header.find("cids=", at + 1))
    out.push_back(header.substr(at, header.find(';', at) - at));
  return out;
}

class File : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    // Each test starts with a signed-in Remote and an empty request log, since signIn clears the
    // log.
    remote_ = signIn();
  }
  std::shared_ptr<Remote> remote_;
};

TEST_F(File, AddressAndCookieDependOnTheAccount) {
  struct Case {
    const char* name;
    Account account;
    std::string path;
    std::vector<std::string> cids;
    std::string body;
  };
  // The company file is raw bytes with zero bytes inside, so its length is given explicitly. The
  // download account gets its document text, and only the company download sends a cids cookie.
  const Case cases[] = {
      {"company account",
       kCompany,
       "/zantor_gdt/invoice/345/download/xml",
       {"cids=12"},
       std::string("PK\x03\x04", 4) + std::string(28, '\0')},
      {"download account",
       kDownload,
       "/zantor/tai-du-lieu/file/345/xml",
       {},
       "<HDon><DLHDon>tài liệu 345</DLHDon></HDon>"},
  };
  // A new sign-in per case keeps one case's company cookie out of the next and clears the log, so
  // the download is the only request checked below.
  for (const auto& c : cases) {
    auto fresh = signIn();  // a jar without "cids"
    auto bytes = fresh->file({}, c.account, invoice(345));
    ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().text();
    EXPECT_EQ(*bytes, c.body) << c.name;
    auto requests = log();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].Method, "GET") << c.name;
    EXPECT_EQ(requests[0].Path, c.path) << c.name;
    EXPECT_EQ(cidsCookies(requests[0]), c.cids) << c.name;
    EXPECT_TRUE(requests[0].Cookies.contains("session_id")) << c.name;
  }
}

TEST_F(File, CompanyCookieStaysForLaterRequestsAndIsReplacedByTheNextCompany) {
  // Request 0 puts company 12 in the jar, and the JSON-RPC call that follows must still carry it.
  ASSERT_TRUE(remote_->file({}, kCompany, invoice(345)));
  // Only the call's success matters here, so the flag it fills is not checked.
  bool flag = false;
  ASSERT_TRUE(remote_->call({}, "res.users", "has_group", json::Value::object(),
                            json::parse(R"([[7],"account.group_account_user"])").value(), flag));
  // Invoice 345 is not company 3's: the download fails, the cookie is kept.
  auto refused = remote_->file({}, kOtherCompany, invoice(345));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "ZOVA trả về HTTP 403. Kiểm tra phiên đăng nhập hoặc thử lại sau.");
  ASSERT_TRUE(remote_->file({}, kDownload, invoice(345)));

  auto requests = log();
  // Requests 2 and 3 show that even a refused download replaces the company cookie, and that a
  // download-account request leaves it in place.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(cidsCookies(requests[1]), std::vector<std::string>{"cids=12"}) << "JSON-RPC call";
  EXPECT_EQ(cidsCookies(requests[2]), std::vector<std::string>{"cids=3"});
  EXPECT_EQ(cidsCookies(requests[3]), std::vector<std::string>{"cids=3"}) << "download account, later";
}

TEST_F(File, SizeLimitIs32MiB) {
  // 32 << 20 is 33,554,432 bytes. The fake server fills body_size with 'x', which the check below
  // relies on.
  constexpr std::size_t kLimit = std::size_t{32} << 20;
  queue(R"({"status":200,"body_size":)" + std::to_string(kLimit) + "}");
  auto exact = remote_->file({}, kDownload, invoice(345));
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->size(), kLimit);
  EXPECT_EQ(exact->find_first_not_of('x'), std::string::npos);

  queue(R"({"status":200,"body_size":)" + std::to_string(kLimit + 1) + "}");
  auto over = remote_->file({}, kDownload, invoice(345));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Tệp vượt giới hạn lưu 32 MiB.");
  // No error class: the size limit is not one of the fixed errors such as errRateLimited.
  EXPECT_EQ(over.error().errorClass(), nullptr);
}

TEST_F(File, AnswersOtherThanAFile) {
  struct Case {
    const char* name;
    std::string fault;
    const Error* fixed;
    std::string text;
  };
  const Case cases[] = {
      {"empty body", R"({"status":200,"body":""})", nullptr, ""},
      {"302 to the sign-in page", R"({"status":302,"headers":{"Location":"/web/login"}})", &errSessionExpired, ""},
      {"429", R"({"status":429})", &errRateLimited, ""},
      {"404", R"({"status":404})", nullptr, "ZOVA trả về HTTP 404. Kiểm tra phiên đăng nhập hoặc thử lại sau."},
      {"dropped before the status", R"({"drop":true})", &errNoConnection, ""},
  };
  for (const auto& c : cases) {
    queue(c.fault);
    auto bytes = remote_->file({}, kDownload, invoice(345));
    // A case with neither a fixed error nor a text expects success, and only the empty 200 body is
    // such a case.
    if (!c.fixed && c.text.empty()) {
      ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().text();
      EXPECT_TRUE(bytes->empty()) << c.name;
    } else if (c.fixed) {
      ASSERT_FALSE(bytes) << c.name;
      EXPECT_TRUE(errorIs(bytes.error(), *c.fixed)) << c.name << ": " << bytes.error().text();
    } else {
      ASSERT_FALSE(bytes) << c.name;
      EXPECT_EQ(bytes.error().text(), c.text) << c.name;
    }
  }
}

// The body is cut after 1,000 of 100,000 bytes, once the 200 status is out. Unlike a drop before
// the status, this error has no class, and its text must differ from the size-limit message.
TEST_F(File, BodyBrokenOffAfterTheStatusIsAReadErrorWithoutClass) {
  queue(R"({"status":200,"body_size":100000,"cut_after":1000})");
  auto bytes = remote_->file({}, kDownload, invoice(345));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().errorClass(), nullptr) << bytes.error().text();
  EXPECT_FALSE(bytes.error().text().empty());
  EXPECT_NE(bytes.error().text(), "Tệp vượt giới hạn lưu 32 MiB.");
}

}  // namespace
}  // namespace zova::testing
