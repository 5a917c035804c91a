/*
 * Tests of the app's command dispatch, run through AppFixture on a remembered identity. They pin
 * the range rules and the order of the checks: account before command name, the busy test before
 * anything else for the commands that change who is signed in, and account before period. Further
 * tests cover the state answer's JSON, and cancel and exit calling the job's hooks. The list,
 * detail and original answers are checked over rows and originals written straight into the
 * fixture's archive. Errors are compared by their message text.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app/messages.h"
#include "app/parse_range.h"
#include "archive/keys.h"
#include "core/records_json.h"
#include "inspect/inspect.h"
#include "support/app_fixture.h"
#include "support/invoice_fixture.h"
#include "support/zip_builder.h"

namespace zova::app {
namespace {

using archive::kInvoiceNotInScope;
using archive::kNoInvoicesInArchive;
using archive::originalKey;
using archive::scopeKey;
using testing::AppFixture;
using testing::sampleIdentity;

// The default period is March 2025, the month in which the tests below store their rows.
Input inputFor(std::string account, std::string kind = "", std::string from = "2025-03-01",
               std::string to = "2025-03-31") {
  Input in;
  in.Account = std::move(account);
  in.Kind = std::move(kind);
  in.From = std::move(from);
  in.To = std::move(to);
  return in;
}

// A success becomes "(no error)", so comparing it with an error constant still fails with readable
// output.
std::string errorOf(const Result<CommandAnswer>& r) { return r ? "(no error)" : r.error().text(); }

TEST(ParseRange, AcceptsOnlyRealDatesInOrderAndKnownKinds) {
  struct Case {
    const char* from;
    const char* to;
    const char* kind;
    bool ok;
  };
  // Every refused case must answer kBadRange. The kind is matched exactly, so "Sold" fails, and a
  // date must be exactly ten characters.
  const Case cases[] = {
      {"2025-03-01", "2025-03-31", "", true},
      {"2025-03-05", "2025-03-05", "purchase", true},  // one day
      {"2024-02-29", "2024-03-01", "sold", true},      // leap day
      {"2025-02-30", "2025-03-31", "", false},         // no such day
      {"2025-02-29", "2025-03-31", "", false},         // not a leap year
      {"2025-13-01", "2025-12-31", "", false},
      {"2025-00-10", "2025-12-31", "", false},
      {"2025-3-5", "2025-03-31", "", false},     // digits missing
      {"2025-03-05 ", "2025-03-31", "", false},  // trailing blank
      {"+025-03-05", "2025-03-31", "", false},
      {"2025-03-10", "2025-03-09", "", false},  // From after To
      {"2025-03-01", "2025-03-31", "all", false},
      {"2025-03-01", "2025-03-31", "Sold", false},
      {"", "2025-03-31", "", false},
  };
  for (const auto& c : cases) {
    Input in = inputFor("", c.kind, c.from, c.to);
    auto got = parseRange(in);
    EXPECT_EQ(got.has_value(), c.ok) << c.from << ".." << c.to << " " << c.kind;
    if (!got) {
      EXPECT_EQ(got.error().text(), kBadRange);
    }
  }
  // A one-day range reads to equal from and to days.
  auto one = parseRange(inputFor("", "", "2025-03-05", "2025-03-05"));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->from, std::chrono::sys_days(std::chrono::year(2025) / 3 / 5));
  EXPECT_EQ(one->to, one->from);
}

class Dispatch : public ::testing::Test {
 protected:
  AppFixture f;
};

TEST_F(Dispatch, UnlistedAndMiscasedNamesNeedAnAccountThenAreRefused) {
  f.remember(sampleIdentity());
  // Only kho-12, the remembered identity's account written in its exact case, gets past the
  // account check. Every name then meets the command lookup and answers kUnknownCommand, the
  // miscased ones included.
  for (const char* name : {"List", "STATE", "nope", "", "list/x", "a/b"}) {
    EXPECT_EQ(errorOf(f.call(name, inputFor(""))), kChooseAccount) << name;
    EXPECT_EQ(errorOf(f.call(name, inputFor("kho-99"))), kChooseAccount) << name;
    EXPECT_EQ(errorOf(f.call(name, inputFor("KHO-12"))), kChooseAccount) << name;
    EXPECT_EQ(errorOf(f.call(name, inputFor("kho-12"))), kUnknownCommand) << name;
  }
}

TEST_F(Dispatch, AccountLookupNeedsSomeoneSignedInOrRemembered) {
  Identity noUser = sampleIdentity();
  // UID 0 counts as nobody remembered, so even an account in the identity's list is refused.
  noUser.UID = 0;
  f.remember(noUser);
  EXPECT_EQ(errorOf(f.call("list", inputFor("kho-12"))), kChooseAccount);
  EXPECT_EQ(errorOf(f.call("detail", inputFor("zova-3"))), kChooseAccount);
}

TEST_F(Dispatch, BusyTestComesFirstForTheCommandsThatChangeWhoIsSignedIn) {
  f.remember(sampleIdentity());
  {
    // A job is marked as running under the app's lock. Found = 4 lets the state answer below show
    // that it read this same progress.
    std::lock_guard lock(f.app->mu);
    f.app->progress.Running = true;
    f.app->progress.Found = 4;
  }
  // Wrong account and range too: the busy test still decides.
  for (const char* name : {"sync", "login", "logout", "connect"}) {
    // The input is wrong on every count, so the test proves that kBusy is decided first.
    EXPECT_EQ(errorOf(f.call(name, inputFor("nope", "all", "x", "y"))), kBusy) << name;
  }
  // Reading commands run beside the job.
  EXPECT_TRUE(f.call("list", inputFor("kho-12")).has_value());
  auto state = f.call("state", {});
  ASSERT_TRUE(state.has_value());
  EXPECT_NE(state->value().find(R"("progress":{"Running":true,"Stage":"","Found":4)"), std::string::npos) << **state;
}

TEST_F(Dispatch, ListChecksThePeriodAfterTheAccount) {
  f.remember(sampleIdentity());
  EXPECT_EQ(errorOf(f.call("list", inputFor("nope", "all"))), kChooseAccount);
  EXPECT_EQ(errorOf(f.call("list", inputFor("kho-12", "all"))), kBadRange);
  EXPECT_EQ(errorOf(f.call("list", inputFor("kho-12", "", "2025-02-30"))), kBadRange);
}

TEST_F(Dispatch, StateAnswersIdentityOnlineProgressAndVersion) {
  auto empty = f.call("state", {});
  ASSERT_TRUE(empty.has_value());
  // With nobody remembered, Accounts and Errors come out as null, not [].
  EXPECT_EQ(**empty, R"({"identity":{"UID":0,"Name":"","Accounts":null},"online":false,)"
                     R"("progress":{"Running":false,"Stage":"","Found":0,"Saved":0,"Failed":0,"Errors":null},)"
                     R"("version":"3.0.2"})");

  f.remember(sampleIdentity());
  auto remembered = f.call("state", {});
  ASSERT_TRUE(remembered.has_value());
  // rfind at position 0 is a prefix test. The rest of the answer is not pinned.
  EXPECT_EQ(remembered->value().rfind(R"({"identity":)" + toJSON(sampleIdentity()) + R"(,"online":false,)", 0), 0u)
      << **remembered;
}

TEST_F(Dispatch, CancelAndExitCallTheJobsCancelFunction) {
  // No job ever ran: nothing to call, nothing changes.
  auto cancelled = f.call("cancel", {});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(**cancelled, "true");

  int cancels = 0;
  std::promise<std::thread::id> stopped;
  // cancels counts the calls, so the test can tell cancel's single call apart from exit's second.
  f.app->cancel = [&] { ++cancels; };
  // The stop operation takes `mu`: it must run on a task of its own.
  f.app->stop = [&] {
    std::lock_guard lock(f.app->mu);
    stopped.set_value(std::this_thread::get_id());
  };
  // cancel calls only the cancel hook. exit calls cancel again and then stop.
  EXPECT_EQ(**f.call("cancel", {}), "true");
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(**f.call("exit", {}), "true");
  EXPECT_EQ(cancels, 2);
  auto stopper = stopped.get_future();
  // The stop hook takes mu, so it has to run on a task of its own. A five-second wait turns a hang
  // into a failure.
  ASSERT_EQ(stopper.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(stopper.get(), std::this_thread::get_id());
}

// The number follows the ID so that every row differs. Kind defaults to purchase.
Invoice row(std::int64_t id, std::string date, std::string kind = "purchase") {
  Invoice r = testing::matchingRow();
  r.ID = id;
  r.Date = std::move(date);
  r.Kind = std::move(kind);
  r.Number = std::to_string(id);
  return r;
}

TEST_F(Dispatch, ListAnswersTheScopesRowsNewestFirstWithTheRefreshTime) {
  f.remember(sampleIdentity());
  auto none = f.call("list", inputFor("kho-12"));
  ASSERT_TRUE(none.has_value()) << errorOf(none);
  EXPECT_EQ(**none, R"({"rows":[],"updated":""})");

  // Three purchase rows and one sold row share the March scope. Rows 1 and 3 share a date, which
  // pins how ties are ordered.
  f.storeRows("kho-12", "purchase", "2025-03-01", "2025-03-31",
              {row(1, "2025-03-02"), row(2, "2025-03-09"), row(3, "2025-03-02")});
  f.storeRows("kho-12", "sold", "2025-03-01", "2025-03-31", {row(4, "2025-03-31", "sold")});
  auto listed = f.call("list", inputFor("kho-12", "purchase"));
  ASSERT_TRUE(listed.has_value()) << errorOf(listed);
  auto value = json::parse(**listed);
  ASSERT_TRUE(value.has_value());
  std::vector<Invoice> rows;
  ASSERT_TRUE(fromJSON(*value->find("rows"), rows).has_value());
  std::vector<std::int64_t> ids;
  for (const auto& r : rows) ids.push_back(r.ID);
  // Newest date first (row 2 on 03-09), then rows of equal date in the order pinned here, 3 before
  // 1.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1}));
  // The refresh time is in the 20-character UTC form of the example.
  EXPECT_EQ(value->find("updated")->text().size(), 20u) << **listed;  // 2025-03-05T08:09:10Z
  // The other account of the same user has its own list.
  EXPECT_EQ(**f.call("list", inputFor("zova-3")), R"({"rows":[],"updated":""})");
}

class InvoiceRead : public Dispatch {
 protected:
  // Every test here reads one purchase row, ID 5, stored in kho-12's March scope. doc carries the
  // sample lines, so originals built from it match that row.
  void SetUp() override {
    f.remember(sampleIdentity());
    stored = testing::matchingRow();
    stored.ID = 5;
    f.storeRows("kho-12", "purchase", "2025-03-01", "2025-03-31", {stored});
    doc.lines = testing::sampleLines();
  }

  Input idInput() {
    Input in = inputFor("kho-12");
    in.ID = 5;
    return in;
  }

  // Puts bytes straight into the scope's files, past the download check.
  void putFile(const Invoice& under, const std::string& bytes) {
    // The bytes go into the scope's "files" bucket under the row's original key. The bucket is
    // created if it is missing.
    auto st = f.db->update([&](store::Tx& tx) -> Status {
      auto files = tx.bucket(scopeKey(f.scopeOf("kho-12")))->createBucketIfNotExists("files");
      if (!files) return fail(files.error());
      return (*files)->put(originalKey(under), bytes);
    });
    ASSERT_TRUE(st.has_value()) << st.error().text();
  }

  std::string header(const std::string& name) { return std::string(f.response.headers.get(name)); }

  Invoice stored;
  testing::InvoiceDoc doc;
};

TEST_F(InvoiceRead, WithoutAnOriginal) {
  auto detail = f.call("detail", idInput());
  ASSERT_TRUE(detail.has_value()) << errorOf(detail);
  // With no original, lines is an empty array and the row is answered unchanged.
  EXPECT_EQ(**detail, R"({"invoice":)" + toJSON(stored) + R"(,"lines":[]})");
  EXPECT_EQ(errorOf(f.call("original", idInput())), kNoOriginal);
}

TEST_F(InvoiceRead, OfAnXmlOriginal) {
  std::string xml = testing::invoiceDocument(doc);
  f.storeOriginal("kho-12", stored, xml);

  auto detail = f.call("detail", idInput());
  ASSERT_TRUE(detail.has_value()) << errorOf(detail);
  Invoice shown = stored;
  // Storing an original makes detail report HasXML true and list the document's lines.
  shown.HasXML = true;
  std::string lines = "[" + toJSON(doc.lines[0]) + "," + toJSON(doc.lines[1]) + "]";
  EXPECT_EQ(**detail, R"({"invoice":)" + toJSON(shown) + R"(,"lines":)" + lines + "}");

  auto original = f.call("original", idInput());
  ASSERT_TRUE(original.has_value()) << errorOf(original);
  // An empty answer means the response already carries the download. The file name is built from
  // the invoice ID, hoa-don-5.xml here.
  EXPECT_FALSE(original->has_value());  // the download is the whole answer
  EXPECT_EQ(f.response.status, 200);
  EXPECT_EQ(f.response.body, xml);
  EXPECT_EQ(header("Content-Type"), "application/xml");
  EXPECT_EQ(header("Content-Disposition"), R"(attachment; filename="hoa-don-5.xml")");
}

TEST_F(InvoiceRead, OfAZipOriginal) {
  // A zip holding a second entry beside the invoice XML is still served whole, as application/zip
  // with a .zip name.
  std::string zip = testing::buildZip({{"readme.txt", "x"}, {"HD.XML", testing::invoiceDocument(doc), true}});
  f.storeOriginal("kho-12", stored, zip);
  auto original = f.call("original", idInput());
  ASSERT_TRUE(original.has_value()) << errorOf(original);
  EXPECT_EQ(f.response.body, zip);
  EXPECT_EQ(header("Content-Type"), "application/zip");
  EXPECT_EQ(header("Content-Disposition"), R"(attachment; filename="hoa-don-5.zip")");
}

TEST_F(InvoiceRead, OriginalWithoutLines) {
  // When the document has no line list, detail answers lines as null, not [].
  doc.withLineList = false;
  f.storeOriginal("kho-12", stored, testing::invoiceDocument(doc));
  auto detail = f.call("detail", idInput());
  ASSERT_TRUE(detail.has_value()) << errorOf(detail);
  EXPECT_TRUE(detail->value().ends_with(R"(,"lines":null})")) << **detail;
}

TEST_F(InvoiceRead, StaleOriginalIsRefusedWithTheInspectionsMessage) {
  testing::InvoiceDoc other = doc;
  // A stored file whose number differs from the row's is refused by both commands, and no download
  // header is set.
  other.number = "458";  // belongs to another invoice
  putFile(stored, testing::invoiceDocument(other));
  EXPECT_EQ(errorOf(f.call("detail", idInput())), inspect::kNoMatchingXML);
  EXPECT_EQ(errorOf(f.call("original", idInput())), inspect::kNoMatchingXML);
  EXPECT_TRUE(f.response.headers.get("Content-Disposition").empty());
}

TEST_F(InvoiceRead, UnknownInvoiceGivesTheArchivesMessage) {
  Input in = idInput();
  // An ID missing from a scope that has rows answers kInvoiceNotInScope. zova-3 holds no invoices
  // at all, so it answers kNoInvoicesInArchive.
  in.ID = 6;
  EXPECT_EQ(errorOf(f.call("detail", in)), kInvoiceNotInScope);
  in.Account = "zova-3";
  EXPECT_EQ(errorOf(f.call("original", in)), kNoInvoicesInArchive);
}

}  // namespace
}  // namespace zova::app
