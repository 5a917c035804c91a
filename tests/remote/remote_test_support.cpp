/*
 * Builds what the remote tests share: a base fixture parsed anew on each call, a Remote aimed at
 * the shared fake server's origin with the test CA file, and the RemoteTest steps around that
 * server. SetUp loads the base fixture. Tests queue faults before the call they target and read
 * the server's request log afterwards. signIn logs in and then clears that log, so a test sees
 * only its own requests.
 */
#include "remote_test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zova::testing {

using remote::newRemote;
using remote::Remote;
using remote::RemoteOptions;

json::Value baseFixture() {
  static const char* kFixture = R"({
    "users": [
      {"id": 7, "login": "Nguyễn.An", "password": "mật khẩu <&> \u2028", "name": "Nguyễn Văn An",
       "accounting": true, "company_ids": [3, 4, 5, 12], "download_account_ids": [11, 12]},
      {"id": 8, "login": "binh", "password": "binh-pw", "name": "Lê Bình",
       "accounting": false, "company_ids": [3], "download_account_ids": [13]},
      {"id": 9, "login": "cuong", "password": "cuong-pw", "name": "Phạm Cường",
       "accounting": true, "company_ids": [], "download_account_ids": []}
    ],
    "download_accounts": [
      {"id": 11, "name": "Công ty A", "tax_code": "0101234567"},
      {"id": 12, "name": " Công ty B ", "tax_code": " 0309876543-001 "},
      {"id": 13, "name": "Hộ kinh doanh C", "tax_code": "8012345678"}
    ],
    "companies": [
      {"id": 3, "name": "Công ty D", "vat": "0312345678"},
      {"id": 4, "name": "Chi nhánh E", "vat": null},
      {"id": 5, "name": "Công ty F", "vat": "  "},
      {"id": 12, "name": "Công ty G", "vat": "0401234567"}
    ],
    "documents": [
      {"id": 345, "account_id": 11, "kind": "purchase", "document_date": "2025-03-05",
       "raw_data": {"shdon": 7, "khhdon": "C25TAA", "khmshdon": 1, "nbmst": "0100000001", "nmmst": "0101234567"},
       "original": "<HDon><DLHDon>tài liệu 345</DLHDon></HDon>"}
    ],
    "invoices": [
      {"id": 345, "company_id": 12, "direction": "sold", "invoice_date": "2025-03-06",
       "seller_vat": "0401234567", "series": "K25TBB", "invoice_number": "8",
       "original": {"base64": "UEsDBAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}}
    ]
  })";
  // Parsing on every call gives each test its own value, so a test can change its fixture without
  // touching the others.
  return json::parse(kFixture).value();
}

std::shared_ptr<Remote> testRemote(std::chrono::milliseconds timeout) {
  return newRemote(fakeServer().origin(), RemoteOptions{fake::caFile(), timeout});
}

std::string jsonText(std::string_view json) { return json::write(json::parse(json).value()); }

bool runningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version and the Windows ntdll does not, so finding that export
  // tells them apart.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

void RemoteTest::SetUp() { load(baseFixture()); }

void RemoteTest::load(const json::Value& fixture) { ASSERT_TRUE(server().loadFixture(fixture)); }

void RemoteTest::queue(std::string_view faultJSON) {
  auto st = server().queueFault(faultJSON);
  ASSERT_TRUE(st) << st.error().text();
}

std::vector<fake::RecordedRequest> RemoteTest::log() {
  auto requests = server().requests();
  EXPECT_TRUE(requests) << requests.error().text();
  // If the log cannot be read, the test is marked failed but goes on with an empty list, so the
  // size checks fail instead of reading a bad value.
  return requests ? *requests : std::vector<fake::RecordedRequest>{};
}

std::vector<std::string> RemoteTest::paths() {
  std::vector<std::string> out;
  for (const auto& r : log()) out.push_back(r.Method + " " + r.Path);
  return out;
}

std::shared_ptr<Remote> RemoteTest::signIn(std::string_view user, std::string_view password) {
  auto remote = testRemote();
  auto id = remote->login({}, user, password);
  // EXPECT rather than ASSERT: the Remote is returned even if the login failed, and the log is
  // still cleared.
  EXPECT_TRUE(id) << id.error().text();
  EXPECT_TRUE(server().clearRequests());
  return remote;
}

}  // namespace zova::testing
