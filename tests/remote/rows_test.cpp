// The invoice list query and the tax-portal pull against the fake server.
#include <gtest/gtest.h>

#include "remote_test_support.h"

namespace zova::testing {
namespace {

using remote::errorIs;
using remote::errRateLimited;
using remote::Remote;

// Download account 11 and company 12 of the base fixture. kOutOfScope is the error when the server
// answers with a record outside the query.
const Account kDownload{"kho-11", "Công ty A", "0101234567", "kho", 11};
const Account kCompany{"zova-12", "Công ty G", "0401234567", "zova", 12};
const std::string kOutOfScope = "ZOVA trả dữ liệu ngoài phạm vi đã chọn.";

// The expected error for a record that fails the identity or tax-code check, naming the record's
// id.
std::string badInvoice(int id) {
  return "Hóa đơn mã " + std::to_string(id) + " thiếu định danh hoặc sai MST. Danh sách trên máy được giữ nguyên.";
}

// A purchase document of account 11, dated in March 2025, that passes every
// check; `override` members replace what the server sends.
json::Value document(std::int64_t id, std::string date = "2025-03-10", std::string_view override = "{}") {
  using json::Value;
  // nbmst, nmmst, khhdon and khmshdon are all present, nmmst equals account 11's tax code, and
  // shdon is set to the id below.
  Value raw = json::parse(R"({"khhdon":"C25TAA","khmshdon":"1","nbmst":"0100000001","nmmst":"0101234567",
      "nbten":"Người bán"})")
                  .value();
  raw.set("shdon", Value::integer(id));
  // Overriding only the answer lets a record pass the server's filter and still reach the client
  // with a wrong value.
  return Value::object({{"id", Value::integer(id)},
                        {"account_id", Value::integer(11)},
                        {"kind", Value::string("purchase")},
                        {"document_date", Value::string(std::move(date))},
                        {"raw_data", std::move(raw)},
                        {"_override", json::parse(override).value()}});
}

class Rows : public RemoteTest {
 protected:
  // Replaces the base fixture's documents (invoices stay), reloads the fixture and signs in again.
  // remote_ exists only after this call, and the log starts empty.
  void loadDocuments(std::vector<json::Value> documents) {
    json::Value fixture = baseFixture();
    fixture.set("documents", json::Value::array(std::move(documents)));
    load(fixture);
    remote_ = signIn();
  }
  // Every call queries the same one-month range, and the tests rely on it for their in-range and
  // out-of-range records.
  Result<std::vector<Invoice>> rows(const Account& account = kDownload, std::string_view kind = "purchase") {
    return remote_->rows({}, kind, "2025-03-01", "2025-03-31", account);
  }
  std::shared_ptr<Remote> remote_;
};

TEST_F(Rows, PagesOf150FollowTheLastIdUntilAShortPage) {
  struct Case {
    int records;
    std::size_t requests;
  };
  // The page size is 150, and paging stops at a page shorter than 150. So 150 records take a
  // second, empty page, and 0 records still take one request.
  for (const Case& c : {Case{0, 1}, Case{149, 1}, Case{150, 2}, Case{151, 2}, Case{300, 3}}) {
    std::vector<json::Value> docs;
    // Ids step by 3 from 1003, so the cursor values cannot come from counting records.
    for (int i = 1; i <= c.records; ++i) docs.push_back(document(1000 + 3 * i));
    docs.push_back(document(5, "2025-04-01"));  // outside the range: the server leaves it out
    loadDocuments(std::move(docs));
    auto got = rows();
    ASSERT_TRUE(got) << c.records << ": " << got.error().text();
    ASSERT_EQ(got->size(), static_cast<std::size_t>(c.records));
    for (int i = 0; i < c.records; ++i) EXPECT_EQ((*got)[i].ID, 1003 + 3 * i);
    auto requests = log();
    ASSERT_EQ(requests.size(), c.requests) << c.records << " records";
    for (std::size_t page = 0; page < requests.size(); ++page) {
      // The cursor is the last id of the previous page. After page 0's 150 records it is 1000 +
      // 3*150 = 1450, and after two pages it is 1900.
      std::int64_t last = page == 0 ? 0 : 1000 + 3 * 150 * static_cast<std::int64_t>(page);
      auto domain = requests[page].json().find("params")->find("args")->items().at(0);
      EXPECT_EQ(json::write(domain.items().back()), R"(["id","\u003e",)" + std::to_string(last) + "]")
          << c.records << " records, page " << page;
    }
  }
}

TEST_F(Rows, DownloadAccountQueryIsSentExactly) {
  loadDocuments({});
  ASSERT_TRUE(rows());
  auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  // Download accounts use the document model. The domain includes both end days, and the answer is
  // limited to 150 ids in ascending order.
  EXPECT_EQ(requests[0].Path, "/web/dataset/call_kw/zantor.tax.download.document/search_read");
  EXPECT_EQ(
      requests[0].Body,
      R"({"id":1,"jsonrpc":"2.0","method":"call","params":{"args":[[["account_id","=",11],["kind","=","purchase"],)"
      R"(["document_date","\u003e=","2025-03-01"],["document_date","\u003c=","2025-03-31"],["id","\u003e",0]]],)"
      R"("kwargs":{"fields":["id","account_id","kind","document_date","name","raw_data","party_name",)"
      R"("party_tax_code","currency_code","status"],"limit":150,"order":"id asc"},)"
      R"("method":"search_read","model":"zantor.tax.download.document"}})");
}

TEST_F(Rows, CompanyAccountSendsItsOwnIdAsContext) {
  // Company 12 is not the user's first company: without the context the
  // server would answer for company 3.
  loadDocuments({});
  // loadDocuments({}) empties only the documents, so the fixture's invoice 345 of company 12 is
  // the single row.
  auto got = rows(kCompany, "sold");
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].ID, 345);
  EXPECT_EQ((*got)[0].Number, "8");
  EXPECT_EQ((*got)[0].Date, "2025-03-06");
  auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Path, "/web/dataset/call_kw/zantor.gdt.invoice/search_read");
  EXPECT_EQ(
      requests[0].Body,
      R"({"id":1,"jsonrpc":"2.0","method":"call","params":{"args":[[["company_id","=",12],["direction","=","sold"],)"
      R"(["invoice_date","\u003e=","2025-03-01"],["invoice_date","\u003c=","2025-03-31"],["id","\u003e",0]]],)"
      R"("kwargs":{"context":{"allowed_company_ids":[12]},"fields":["id","company_id","invoice_date","direction",)"
      R"("raw_data","seller_vat","buyer_vat","seller_name","buyer_name","template_code","series",)"
      R"("invoice_number","currency_code","invoice_code","gdt_status"],"limit":150,"order":"id asc"},)"
      R"("method":"search_read","model":"zantor.gdt.invoice"}})");
}

TEST_F(Rows, EveryRecordMustLieInsideTheRequest) {
  struct Case {
    const char* name;
    std::vector<json::Value> docs;
    std::string error;  // empty: the query succeeds
  };
  // An account given as an [id, name] pair counts, but a bare number does not. The range includes
  // its first and last day, and ids must rise strictly above zero. One bad record fails the whole
  // query.
  const Case cases[] = {
      {"pair of id and name", {document(5, "2025-03-10", R"({"account_id":[11,"Công ty A"]})")}, ""},
      {"first and last day", {document(5, "2025-03-01"), document(6, "2025-03-31")}, ""},
      {"pair for another account", {document(5, "2025-03-10", R"({"account_id":[7,"Khác"]})")}, kOutOfScope},
      {"account member false", {document(5, "2025-03-10", R"({"account_id":false})")}, kOutOfScope},
      {"account member a bare number", {document(5, "2025-03-10", R"({"account_id":11})")}, kOutOfScope},
      {"other kind", {document(5, "2025-03-10", R"({"kind":"sold"})")}, kOutOfScope},
      {"day after the range", {document(5, "2025-03-10", R"({"document_date":"2025-04-01"})")}, kOutOfScope},
      {"day before the range", {document(5, "2025-03-10", R"({"document_date":"2025-02-28"})")}, kOutOfScope},
      {"empty date", {document(5, "2025-03-10", R"({"document_date":false})")}, kOutOfScope},
      {"id repeated", {document(5), document(6, "2025-03-10", R"({"id":5})")}, kOutOfScope},
      {"id going down", {document(5), document(6, "2025-03-10", R"({"id":4})")}, kOutOfScope},
      {"id zero", {document(5, "2025-03-10", R"({"id":0})")}, kOutOfScope},
  };
  for (const auto& c : cases) {
    loadDocuments(c.docs);
    auto got = rows();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().text();
      EXPECT_EQ(got->size(), c.docs.size()) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), c.error) << c.name;
    }
  }
}

TEST_F(Rows, OwnSideTaxCodeNumberSeriesAndSellerAreChecked) {
  struct Case {
    const char* name;
    Account account;
    std::string kind;
    std::string raw;  // replaces raw_data
    std::string error;
  };
  // The account's tax code has no hyphen, which shows that the check ignores the hyphen in the
  // record's "0101234567-001".
  Account branchless = kDownload;
  branchless.Tax = "0101234567001";
  // Purchases check the buyer field nmmst against the account, and sold rows check the seller
  // field nbmst. shdon, khhdon and nbmst must be present, and raw_data must be an object, not JSON
  // text.
  const Case cases[] = {
      {"buyer with branch hyphen", branchless, "purchase",
       R"({"shdon":5,"khhdon":"C25TAA","nbmst":"0100000001","nmmst":"0101234567-001"})", ""},
      {"blanks around the tax code", kDownload, "purchase",
       R"({"shdon":5,"khhdon":"C25TAA","nbmst":"0100000001","nmmst":" 0101234567 "})", ""},
      {"buyer is another business", kDownload, "purchase",
       R"({"shdon":5,"khhdon":"C25TAA","nbmst":"0100000001","nmmst":"0999999999"})", badInvoice(5)},
      {"sold: seller is checked, not buyer", kDownload, "sold",
       R"({"shdon":5,"khhdon":"C25TAA","nbmst":"0101234567","nmmst":"0999999999"})", ""},
      {"sold: seller is another business", kDownload, "sold",
       R"({"shdon":5,"khhdon":"C25TAA","nbmst":"0999999999","nmmst":"0101234567"})", badInvoice(5)},
      {"no number", kDownload, "purchase", R"({"khhdon":"C25TAA","nbmst":"0100000001","nmmst":"0101234567"})",
       badInvoice(5)},
      {"no series", kDownload, "purchase", R"({"shdon":5,"nbmst":"0100000001","nmmst":"0101234567"})", badInvoice(5)},
      {"no seller", kDownload, "purchase", R"({"shdon":5,"khhdon":"C25TAA","nmmst":"0101234567"})", badInvoice(5)},
      {"raw data as text", kDownload, "purchase", R"("{\"shdon\":5}")", badInvoice(5)},
  };
  for (const auto& c : cases) {
    json::Value doc = document(5);
    doc.set("kind", json::Value::string(c.kind));
    doc.set("raw_data", json::parse(c.raw).value());
    loadDocuments({doc});
    auto got = rows(c.account, c.kind);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().text();
      ASSERT_EQ(got->size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), c.error) << c.name;
    }
  }
}

TEST_F(Rows, SoldRowTakesItsPartnerFromTheBuyer) {
  json::Value doc = document(5);
  doc.set("kind", json::Value::string("sold"));
  // A sold row names the buyer as its partner. Amounts are kept as text: 1234.50 keeps its digits,
  // " 1358 " is trimmed, and "1,234" gives an empty value. The currency is upper-cased, and status
  // 3 becomes its label.
  doc.set("raw_data", json::parse(R"({"shdon":5,"khhdon":"C25TAA","khmshdon":1,"nbmst":"0101234567",
      "nbten":"Chúng tôi","nmmst":"0202","nmten":"Khách hàng","dvtte":"vnd","tgtcthue":1234.50,
      "tgtthue":"1,234","tgtttbso":" 1358 ","tthai":3,"mhdon":"M1","gdt_source":"sco"})")
                          .value());
  loadDocuments({doc});
  auto got = rows(kDownload, "sold");
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 1u);
  Invoice want{5,     "sold",       "2025-03-10", "5",          "C25TAA",
               "1",   "0101234567", "0202",       "Khách hàng", "0202",
               "VND", "1234.50",    "",           "1358",       "Hóa đơn điều chỉnh",
               "M1",  "sco",        false};
  EXPECT_EQ((*got)[0], want);
}

TEST_F(Rows, FailedPageDropsThePagesAlreadyRead) {
  std::vector<json::Value> docs;
  for (int i = 1; i <= 151; ++i) docs.push_back(document(i));
  loadDocuments(std::move(docs));
  // skip 1 lets the first page through and gives the second page a 429, and the 150 rows already
  // read are not returned.
  queue(R"({"path":"/web/dataset/call_kw/zantor.tax.download.document/search_read","skip":1,"status":429})");
  auto got = rows();
  ASSERT_FALSE(got);
  EXPECT_TRUE(errorIs(got.error(), errRateLimited));
  // Only two requests are logged, so no retry follows the 429.
  EXPECT_EQ(log().size(), 2u);
}

using PortalPull = RemoteTest;

TEST_F(PortalPull, SendsThePeriodAndMakesPulledDocumentsVisible) {
  json::Value fixture = baseFixture();
  json::Value hidden = document(9, "2025-03-20");
  // portal_only keeps document 9 out of search_read until a portal pull, so the first query finds
  // only document 8.
  hidden.set("portal_only", json::Value::boolean(true));
  fixture.set("documents", json::Value::array({document(8), hidden}));
  load(fixture);
  auto remote = signIn();

  auto before = remote->rows({}, "purchase", "2025-03-01", "2025-03-31", kDownload);
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_EQ(before->size(), 1u);
  ASSERT_TRUE(server().clearRequests());

  auto st = remote->pullPortal({}, kDownload, "2025-03-15", "2025-03-31", "purchase", "sco-query");
  ASSERT_TRUE(st) << st.error().text();
  auto requests = log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Path, "/web/dataset/call_kw/zantor.tax.download.account/search_invoices");
  // The pull sends the account id in a list, the two days, the kind and the query text as
  // positional args, with no kwargs.
  EXPECT_EQ(requests[0].Body,
            R"({"id":1,"jsonrpc":"2.0","method":"call","params":{"args":[[11],"2025-03-15","2025-03-31","purchase",)"
            R"("sco-query"],"kwargs":{},"method":"search_invoices","model":"zantor.tax.download.account"}})");

  auto after = remote->rows({}, "purchase", "2025-03-01", "2025-03-31", kDownload);
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_EQ(after->size(), 2u);
}

TEST_F(PortalPull, ResultMustBeAnObjectOrNull) {
  auto remote = signIn();
  struct Case {
    std::string fault;
    bool ok;
  };
  // A null or object result is accepted whatever it holds, while an array or a boolean is a
  // decoder error.
  for (const Case& c : {Case{R"({"result":null})", true}, Case{R"({"result":{"any":[1]}})", true},
                        Case{R"({"result":[1]})", false}, Case{R"({"result":true})", false}}) {
    queue(c.fault);
    auto st = remote->pullPortal({}, kDownload, "2025-03-01", "2025-03-31", "sold", "query");
    EXPECT_EQ(st.has_value(), c.ok) << c.fault;
    if (!st) {
      EXPECT_TRUE(st.error().text().starts_with("json:")) << st.error().text();
    }
  }
}

}  // namespace
}  // namespace zova::testing
