/*
 * Tests the archive's keys, its UTC stamps and its operations over the fixture's store. activate
 * and current keep the signed-in identity. replace swaps one kind's rows in a date range and
 * stamps the scope. list filters and orders the rows. saveOriginal and document keep and return an
 * invoice's file under a key taken from the row's identity. Many tests compare the whole file's
 * bytes before and after, to show that a failing call writes nothing.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/keys.h"
#include "archive/timestamp.h"
#include "archive_fixture.h"
#include "core/records_json.h"
#include "inspect/inspect.h"
#include "support/invoice_fixture.h"
#include "support/sample_invoice.h"
#include "support/zip_builder.h"

namespace zova::archive {
namespace {

using testing::ArchiveTest;
using testing::invoiceRow;
using testing::testScope;

std::string hex(const std::string& bytes) {
  // Each byte becomes two lowercase hex digits, high nibble first, so binary keys can be compared
  // as text.
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

std::vector<std::int64_t> ids(const std::vector<Invoice>& rows) {
  std::vector<std::int64_t> out;
  for (const Invoice& r : rows) out.push_back(r.ID);
  return out;
}

// The row the default invoice fixture document belongs to, and that document.
Invoice originalRow(std::int64_t id = 41) {
  Invoice row = zova::testing::matchingRow();
  row.ID = id;
  return row;
}
// Built from the default InvoiceDoc, so it matches the row that originalRow returns.
std::string originalXML() { return zova::testing::invoiceDocument(zova::testing::InvoiceDoc{}); }

TEST(ArchiveKeys, Helpers) {
  EXPECT_EQ(scopeKey(testScope(7, "kho-12")), "u7/kho-12");
  EXPECT_EQ(scopeKey(testScope(-3, "zova-5")), "u-3/zova-5");
  EXPECT_EQ(rowKey(0), "0");
  EXPECT_EQ(rowKey(1200), "1200");
  EXPECT_EQ(rowKey(-45), "-45");
  // Row keys are plain decimal, including the minus sign and INT64_MIN's full length.
  EXPECT_EQ(rowKey(INT64_MIN), "-9223372036854775808");

  // The key follows the identity, whose parts the assertion below shows.
  Invoice row = zova::testing::sampleInvoice(
      {.kind = "purchase", .date = "2025-03-05", .number = "7", .seller = " 01-23a ", .buyer = "045"});
  // The assertion shows how the identity is normalised: the seller " 01-23a " loses its spaces and
  // dash and is upper-cased to "0123A".
  ASSERT_EQ(row.identity(), "purchase|2025-03-05|0123A|045|1|C25TAA|7");
  // The original's key is pinned byte for byte, so any change to the identity or to how the key is
  // derived shows up here.
  EXPECT_EQ(hex(originalKey(row)), "6c8a749a06237a2e1984844419d2f3c5e142ff332ec65dfeae361957ed6e1ac7");
}

TEST(ArchiveKeys, UtcStampHasWholeSecondsAndZ) {
  using namespace std::chrono;
  // The 999ms are dropped rather than rounded, so the stamp keeps 08:09:10.
  EXPECT_EQ(utcStamp(sys_days{2025y / 3 / 5} + 8h + 9min + 10s + 999ms), "2025-03-05T08:09:10Z");
  EXPECT_EQ(utcStamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcStamp(sys_days{2024y / 12 / 31} + 23h + 59min + 59s), "2024-12-31T23:59:59Z");
}

TEST_F(ArchiveTest, NewFileGivesEmptyIdentityAndCreatesNothing) {
  auto id = archive().current();
  ASSERT_TRUE(id.has_value()) << id.error().text();
  EXPECT_EQ(*id, Identity{});
  auto listing = archive().list(testScope(), "", "2000-01-01", "2099-12-31");
  ASSERT_TRUE(listing.has_value());
  EXPECT_TRUE(listing->rows.empty());
  EXPECT_EQ(listing->updated, "");
  auto doc = archive().document(testScope(), 1);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().text(), kNoInvoicesInArchive);
  // Reading from a new file creates neither the current bucket nor any scope bucket.
  EXPECT_FALSE(bucketExists({"current"}));
  EXPECT_FALSE(bucketExists({scopeKey(testScope())}));
}

TEST_F(ArchiveTest, ActivateRemembersAndSignOutKeepsEveryScope) {
  Identity id{7, "Nguyễn Văn A", {testScope(7, "kho-12").account, testScope(7, "zova-3").account}};
  ASSERT_TRUE(archive().activate(id));
  EXPECT_EQ(archive().current().value(), id);

  for (const char* key : {"kho-12", "zova-3"}) {
    ASSERT_TRUE(archive().replace(testScope(7, key), "purchase", "2025-03-01", "2025-03-31", {originalRow()}));
  }
  ASSERT_TRUE(archive().saveOriginal(testScope(7, "kho-12"), originalRow(), originalXML()));

  ASSERT_TRUE(archive().activate(Identity{}));
  // Signing out stores the empty identity, with no accounts written as null, yet both scopes keep
  // their rows. HasXML is true only where an original was saved.
  EXPECT_EQ(raw({"current"}, "current"), R"({"UID":0,"Name":"","Accounts":null})");
  EXPECT_EQ(archive().current().value(), Identity{});
  for (const char* key : {"kho-12", "zova-3"}) {
    auto listing = archive().list(testScope(7, key), "", "2025-03-01", "2025-03-31");
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(ids(listing->rows), std::vector<std::int64_t>{41}) << key;
    EXPECT_EQ(listing->rows[0].HasXML, std::string(key) == "kho-12");
  }
}

TEST_F(ArchiveTest, ListFiltersByKindAndInclusiveRangeAndOrdersByDateThenID) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-01-01", "2025-12-31",
                                {invoiceRow(1, "purchase", "2025-03-01"), invoiceRow(2, "purchase", "2025-03-15"),
                                 invoiceRow(4, "purchase", "2025-03-31"), invoiceRow(9, "purchase", "2025-03-15")}));
  ASSERT_TRUE(archive().replace(testScope(), "sold", "2025-01-01", "2025-12-31",
                                {invoiceRow(3, "sold", "2025-03-15"), invoiceRow(5, "sold", "2025-04-01")}));
  struct {
    const char* kind;
    const char* from;
    const char* to;
    std::vector<std::int64_t> want;
  } table[] = {
      {"", "2025-03-01", "2025-03-31", {4, 9, 3, 2, 1}},
      {"purchase", "2025-03-01", "2025-03-31", {4, 9, 2, 1}},
      {"sold", "2025-03-15", "2025-04-01", {5, 3}},
      {"", "2025-03-02", "2025-03-30", {9, 3, 2}},
      {"", "2025-03-31", "2025-03-31", {4}},
      {"", "2025-05-01", "2025-05-31", {}},
      {"other", "2025-01-01", "2025-12-31", {}},
  };
  for (const auto& t : table) {
    auto listing = archive().list(testScope(), t.kind, t.from, t.to);
    ASSERT_TRUE(listing.has_value()) << listing.error().text();
    EXPECT_EQ(ids(listing->rows), t.want) << "'" << t.kind << "' " << t.from << ".." << t.to;
    // Every listing carries the scope's last replace stamp, whatever its filter.
    EXPECT_EQ(listing->updated, "2025-03-05T08:09:10Z");
  }
  auto one = archive().list(testScope(), "sold", "2025-04-01", "2025-04-01");
  ASSERT_EQ(one->rows.size(), 1u);
  EXPECT_EQ(one->rows[0], invoiceRow(5, "sold", "2025-04-01"));
}

TEST_F(ArchiveTest, ListOrdersManyRowsLikeAPlainSort) {
  // Dates of uneven length and IDs in no order give the reordering long cycles.
  std::vector<Invoice> rows;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 600; ++i) {
    // A linear congruential step from a fixed seed gives the same 600 rows on every run.
    seed = seed * 1103515245u + 12345u;
    std::string date = "2025-0" + std::to_string(1 + seed % 9) + "-1" + std::to_string(seed / 9 % 10);
    if (seed % 7 == 0) date += "T10";
    // Because i stays below 1000, adding it to a multiple of 1000 keeps every ID distinct.
    rows.push_back(invoiceRow(static_cast<std::int64_t>(seed % 100000) * 1000 + i, "purchase", date));
  }
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-01-01", "2025-12-31", rows));
  // Dates compare as strings, so "2025-03-15T10" sorts after "2025-03-15". The expected order is
  // descending date, then descending ID.
  std::sort(rows.begin(), rows.end(),
            [](const Invoice& a, const Invoice& b) { return a.Date != b.Date ? a.Date > b.Date : a.ID > b.ID; });
  auto listing = archive().list(testScope(), "", "2025-01-01", "2025-12-31");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->rows, rows);
}

TEST_F(ArchiveTest, UndecodableRowFailsListAndReplaceAndLeavesFileUnchanged) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31",
                                {invoiceRow(1, "purchase", "2025-03-10")}));
  // A truncated JSON value under row key 77 cannot be decoded.
  putRaw({scopeKey(testScope()), "rows"}, "77", "{\"ID\":77,\"Kind\":");
  const auto before = fileBytes();
  struct {
    const char* kind;
    const char* from;
    const char* to;
  } ranges[] = {
      {"", "2025-03-01", "2025-03-31"}, {"sold", "2030-01-01", "2030-01-31"}, {"purchase", "2025-03-10", "2025-03-10"}};
  for (const auto& r : ranges) {
    // Even a kind or range that would not include row 77 fails, because the bad row is met either
    // way.
    EXPECT_FALSE(archive().list(testScope(), r.kind, r.from, r.to).has_value()) << r.kind << " " << r.from;
    // The clock moves so that any stamp a failed replace wrote would differ from the one checked
    // below.
    now_ += std::chrono::hours{1};
    EXPECT_FALSE(
        archive()
            .replace(testScope(), r.kind[0] ? r.kind : "sold", r.from, r.to, {invoiceRow(2, "sold", "2025-03-11")})
            .has_value());
  }
  EXPECT_EQ(fileBytes(), before);
  // The stamp still holds the first replace's time, and row 2 was never written.
  EXPECT_EQ(raw({scopeKey(testScope())}, "updated"), "2025-03-05T08:09:10Z");
  EXPECT_FALSE(raw({scopeKey(testScope()), "rows"}, "2").has_value());
}

TEST_F(ArchiveTest, ReplaceTouchesOnlyItsKindAndRangeAndKeepsFiles) {
  Invoice a = invoiceRow(1, "purchase", "2025-03-02"), b = invoiceRow(2, "purchase", "2025-03-03");
  Invoice c = originalRow(3);  // purchase, 2025-03-01, with a stored original
  Invoice d = invoiceRow(4, "sold", "2025-03-04"), e = invoiceRow(5, "purchase", "2025-04-01");
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-01-01", "2025-12-31", {a, b, c, e}));
  ASSERT_TRUE(archive().replace(testScope(), "sold", "2025-01-01", "2025-12-31", {d}));
  ASSERT_TRUE(archive().saveOriginal(testScope(), c, originalXML()));

  a.Total = "2000", b.Status = "Đã hủy";
  a.HasXML = true;  // never stored as true
  now_ += std::chrono::hours{24};
  // The range covers March purchases only, so c (2025-03-01) is removed, while e (April) and d
  // (sold) stay. A day later the stamp reads 2025-03-06.
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {b, a}));

  auto listing = archive().list(testScope(), "", "2025-01-01", "2025-12-31");
  ASSERT_TRUE(listing.has_value());
  // Order by date, newest first: e 04-01, d 03-04, b 03-03, a 03-02.
  EXPECT_EQ(ids(listing->rows), (std::vector<std::int64_t>{5, 4, 2, 1}));
  EXPECT_EQ(listing->updated, "2025-03-06T08:09:10Z");
  a.HasXML = false;
  // HasXML set to true on the input is stored as false, so the stored JSON matches toJSON of a
  // with HasXML false.
  EXPECT_EQ(listing->rows[3], a);
  EXPECT_EQ(listing->rows[2], b);
  EXPECT_EQ(raw({scopeKey(testScope()), "rows"}, "1"), toJSON(a));
  // Removing c from the list leaves its original file in place.
  EXPECT_EQ(raw({scopeKey(testScope()), "files"}, originalKey(c)), originalXML());
}

TEST_F(ArchiveTest, ReplaceWithEmptyListRemovesKindInRangeAndStillStamps) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31",
                                {invoiceRow(1, "purchase", "2025-03-01"), invoiceRow(2, "purchase", "2025-03-31")}));
  ASSERT_TRUE(
      archive().replace(testScope(), "sold", "2025-03-01", "2025-03-31", {invoiceRow(3, "sold", "2025-03-02")}));
  now_ += std::chrono::minutes{5};
  // An empty list still removes this kind's rows in the range, leaving only the sold row 3, and it
  // still stamps 08:14:10, five minutes later.
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {}));
  auto listing = archive().list(testScope(), "", "2025-01-01", "2025-12-31");
  EXPECT_EQ(ids(listing->rows), std::vector<std::int64_t>{3});
  EXPECT_EQ(listing->updated, "2025-03-05T08:14:10Z");
  // A new scope gets its buckets and stamp from an empty list too.
  ASSERT_TRUE(archive().replace(testScope(8), "sold", "2025-03-01", "2025-03-31", {}));
  EXPECT_EQ(archive().list(testScope(8), "", "2025-03-01", "2025-03-31")->updated, "2025-03-05T08:14:10Z");
  EXPECT_TRUE(bucketExists({scopeKey(testScope(8)), "rows"}));
}

TEST_F(ArchiveTest, FileIsFoundAgainUnderANewIDWithTheSameIdentity) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {originalRow(41)}));
  ASSERT_TRUE(archive().saveOriginal(testScope(), originalRow(41), originalXML()));
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {}));
  EXPECT_TRUE(archive().list(testScope(), "", "2025-03-01", "2025-03-31")->rows.empty());

  // The file is found by the row's identity, not its ID, so row 99 with the same identity gets
  // HasXML and the file saved for 41.
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {originalRow(99)}));
  auto listing = archive().list(testScope(), "", "2025-03-01", "2025-03-31");
  ASSERT_EQ(ids(listing->rows), std::vector<std::int64_t>{99});
  EXPECT_TRUE(listing->rows[0].HasXML);
  auto doc = archive().document(testScope(), 99);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->file, originalXML());
}

TEST_F(ArchiveTest, DocumentGivesRowAndFileOrTheMessages) {
  // Scope 9 has its scope bucket but no rows bucket, and it answers like an unknown scope.
  putRaw({scopeKey(testScope(9))}, "updated", "2025-01-01T00:00:00Z");  // a scope without rows
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31",
                                {originalRow(41), invoiceRow(2, "purchase", "2025-03-02")}));
  ASSERT_TRUE(archive().saveOriginal(testScope(), originalRow(41), originalXML()));
  // "[]" is valid JSON but not a row, so document(…, 3) fails with an error other than "not in
  // scope".
  putRaw({scopeKey(testScope()), "rows"}, "3", "[]");

  struct {
    Scope scope;
    std::int64_t id;
    std::string error;
  } failures[] = {
      {testScope(5), 41, std::string(kNoInvoicesInArchive)},
      {testScope(9), 41, std::string(kNoInvoicesInArchive)},
      {testScope(), 40, std::string(kInvoiceNotInScope)},
  };
  for (const auto& f : failures) {
    auto doc = archive().document(f.scope, f.id);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().text(), f.error) << scopeKey(f.scope) << " " << f.id;
  }
  auto broken = archive().document(testScope(), 3);
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().text(), kInvoiceNotInScope);

  auto plain = archive().document(testScope(), 2);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->row, invoiceRow(2, "purchase", "2025-03-02"));
  EXPECT_FALSE(plain->file.has_value());

  auto withFile = archive().document(testScope(), 41);
  ASSERT_TRUE(withFile.has_value());
  EXPECT_TRUE(withFile->row.HasXML);
  EXPECT_EQ(withFile->file, originalXML());
}

TEST_F(ArchiveTest, SaveOriginalRefusesAndStoresNothing) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {originalRow(41)}));
  Invoice changedSeries = originalRow(42);
  changedSeries.Series = "C25TAC";
  Invoice changedDate = originalRow(43);
  changedDate.Date = "2025-03-02";
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31",
                                {originalRow(41), changedSeries, changedDate}));
  putRaw({scopeKey(testScope()), "rows"}, "44", "not json");
  zova::testing::InvoiceDoc other;
  other.number = "999";

  struct {
    const char* name;
    Scope scope;
    Invoice invoice;
    std::string bytes;
    std::string error;
  } table[] = {
      {"unknown scope", testScope(5), originalRow(41), originalXML(), std::string(kNoInvoiceList)},
      {"not the invoice's XML", testScope(), originalRow(41), zova::testing::invoiceDocument(other),
       std::string(inspect::kNoMatchingXML)},
      {"empty file", testScope(), originalRow(41), "", std::string(inspect::kBadOriginalSize)},
      {"row gone", testScope(), originalRow(40), originalXML(), std::string(kListChanged)},
      {"series changed", testScope(), originalRow(42), originalXML(), std::string(kListChanged)},
      {"date changed", testScope(), originalRow(43), originalXML(), std::string(kListChanged)},
      {"row does not decode", testScope(), originalRow(44), originalXML(), std::string(kListChanged)},
  };
  const auto before = fileBytes();
  for (const auto& t : table) {
    auto st = archive().saveOriginal(t.scope, t.invoice, t.bytes);
    ASSERT_FALSE(st.has_value()) << t.name;
    EXPECT_EQ(st.error().text(), t.error) << t.name;
  }
  // No refusal wrote anything: neither a files bucket nor the unknown scope's bucket exists.
  EXPECT_EQ(fileBytes(), before);
  EXPECT_FALSE(bucketExists({scopeKey(testScope()), "files"}));
  EXPECT_FALSE(bucketExists({scopeKey(testScope(5))}));
}

TEST_F(ArchiveTest, SaveOriginalTwiceKeepsTheSecondFile) {
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {originalRow(41)}));
  std::string zip = zova::testing::buildZip({{"hd.xml", originalXML(), true}});
  ASSERT_TRUE(archive().saveOriginal(testScope(), originalRow(41), originalXML()));
  // A zip holding the XML is accepted as well, and it replaces the first file under the same key,
  // so the files bucket keeps one entry.
  ASSERT_TRUE(archive().saveOriginal(testScope(), originalRow(41), zip));
  EXPECT_EQ(archive().document(testScope(), 41)->file, zip);
  EXPECT_EQ(entries({scopeKey(testScope()), "files"}).size(), 1u);
}

TEST_F(ArchiveTest, NothingDependsOnMemoryBetweenOperations) {
  Identity id{7, "Trần Thị B", {testScope().account}};
  ASSERT_TRUE(archive().activate(id));
  // Each reopen drops the Archive and the DB, so every later check reads only what the file holds.
  reopen();
  EXPECT_EQ(archive().current().value(), id);
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31",
                                {originalRow(41), invoiceRow(2, "purchase", "2025-03-20")}));
  reopen();
  ASSERT_TRUE(archive().saveOriginal(testScope(), originalRow(41), originalXML()));
  reopen();
  auto listing = archive().list(testScope(), "purchase", "2025-03-01", "2025-03-31");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(ids(listing->rows), (std::vector<std::int64_t>{2, 41}));
  EXPECT_EQ(listing->rows[1].HasXML, true);
  // The stamp is still the replace's time, because saveOriginal does not restamp.
  EXPECT_EQ(listing->updated, "2025-03-05T08:09:10Z");
  reopen();
  EXPECT_EQ(archive().document(testScope(), 41)->file, originalXML());
  ASSERT_TRUE(archive().replace(testScope(), "purchase", "2025-03-01", "2025-03-31", {}));
  reopen();
  EXPECT_TRUE(archive().list(testScope(), "", "2025-01-01", "2025-12-31")->rows.empty());
  // After the rows are gone, the original stays under its identity key.
  EXPECT_EQ(raw({scopeKey(testScope()), "files"}, originalKey(originalRow())), originalXML());
}

}  // namespace
}  // namespace zova::archive
