// Listings judged against the plain reading of the stored rows: decode every
// row, keep the kind and period, mark the stored originals, sort newest
// first. Rows are stored in the writer's form and in other valid JSON forms
// of the same fields, which must list exactly alike.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive.h"
#include "archive/keys.h"
#include "archive/row_head.h"
#include "archive_fixture.h"
#include "core/records_json.h"

namespace zova::archive {
namespace {

using testing::ArchiveTest;
using testing::invoiceRow;
using testing::testScope;

TEST(RowHead, ReadsTheWritersFormAndLeavesEverythingElse) {
  // The head's texts are views into the row's bytes, which must outlive it.
  const std::string stored = toJSON(invoiceRow(-42, "sold", "2025-03-10"));
  auto head = readRowHead(stored);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->id, -42);
  EXPECT_EQ(head->kind, "sold");
  EXPECT_EQ(head->date, "2025-03-10");

  auto bare = readRowHead(R"({"ID":0,"Kind":"","Date":""})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->id, 0);
  EXPECT_EQ(bare->date, "");

  const char* others[] = {
      R"({ "ID":1,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1,"Date":"2025-03-10","Kind":"sold"})",
      R"({"id":1,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1,"Kind":"sold","Date":"2025\u002d03-10"})",
      R"({"ID":1,"Kind":"s\"old","Date":"2025-03-10"})",
      R"({"ID":01,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1.5,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1e3,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":-,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":99999999999999999999,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10")",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10" })",
      "{\"ID\":1,\"Kind\":\"sold\",\"Date\":\"2025-03\t10\"}",
      R"({"ID":1,"Kind":)",
      "",
  };
  for (const char* text : others) EXPECT_FALSE(readRowHead(text).has_value()) << text;
}

TEST(RowHead, ReadsAWholeRowInTheWritersFormAsTheDecoderDoes) {
  Invoice full = invoiceRow(7, "purchase", "2025-03-10");
  full.ID = 9223372036854775807;
  full.Partner = "Công ty TNHH Ánh Dương";
  full.Source = "tct";
  full.HasXML = true;
  Invoice bare;
  struct {
    Invoice row;
    bool plain;  // no text needs an escape
  } table[] = {
      {full, true}, {bare, true}, {invoiceRow(-3, "sold", "2025-01-31"), false},  // its partner "<…>" is escaped
  };
  for (const auto& t : table) {
    const std::string text = toJSON(t.row);
    Invoice read;
    EXPECT_EQ(readWritersForm(text, read), t.plain) << text;
    if (t.plain) {
      EXPECT_EQ(read, t.row) << text;
    }
  }
  const char* others[] = {
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10","Number":"1","Series":"C","Template":"1","Seller":"","Buyer":"","Partner":"","PartyTax":"","Currency":"","Before":"","Tax":"","Total":"","Status":"","Code":"","Source":"","HasXML":null})",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10","Number":"1","Series":"C","Template":"1","Seller":"","Buyer":"","Partner":"","PartyTax":"","Currency":"","Before":"","Tax":"","Total":"","Status":"","Code":"","HasXML":false})",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10","Number":"1","Series":"C","Template":"1","Seller":"","Buyer":"","Partner":"A)"
      "\\"
      R"(u0026B","PartyTax":"","Currency":"","Before":"","Tax":"","Total":"","Status":"","Code":"","Source":"","HasXML":false})",
  };
  for (const char* text : others) {
    Invoice read;
    EXPECT_FALSE(readWritersForm(text, read)) << text;
  }
}

std::string rowsBucketKey(const Invoice& row) { return rowKey(row.ID); }

// Other valid JSON forms of a row's fields, by the row's ID.
std::string storedForm(const Invoice& row) {
  std::string json = toJSON(row);
  switch (row.ID % 6) {
    case 1: {  // white space after every separator
      std::string spaced;
      for (char c : json) {
        spaced += c;
        if (c == ',' || c == ':' || c == '{') spaced += ' ';
      }
      return spaced;
    }
    case 2:  // the date escaped, the kind with other letter case in its name
      return R"({"kind":")" + row.Kind + R"(","ID":)" + std::to_string(row.ID) + R"(,"Date":")" +
             row.Date.substr(0, 4) + R"(\u002d)" + row.Date.substr(5) + R"(","Number":")" + row.Number +
             R"(","Series":")" + row.Series + R"(","Template":")" + row.Template + R"(","Seller":")" + row.Seller +
             R"(","Buyer":")" + row.Buyer + R"(","Total":")" + row.Total + R"(","Unknown":[1,{"a":null}]})";
    case 3: {  // the members in reverse order
      auto fields = json::parse(json).value().members();
      std::reverse(fields.begin(), fields.end());
      json::Writer w;
      w.beginObject();
      for (const auto& [name, value] : fields) w.key(name).value(value);
      return w.endObject().take();
    }
    default: return json;
  }
}

// The same row as the full decoder reads its stored form.
Invoice decodedForm(const Invoice& row) { return decode<Invoice>(storedForm(row)).value(); }

class ListingTest : public ArchiveTest {
 protected:
  // Stores the rows in their varied forms and originals for every third, in
  // one transaction.
  void store(const std::vector<Invoice>& rows) {
    auto st = db().update([&](store::Tx& tx) -> Status {
      auto scope = tx.createBucketIfNotExists(scopeKey(testScope()));
      auto bucket = (*scope)->createBucketIfNotExists("rows");
      auto files = (*scope)->createBucketIfNotExists("files");
      for (const Invoice& row : rows) {
        if (auto put = (*bucket)->put(rowsBucketKey(row), storedForm(row)); !put) return put;
        if (row.ID % 3 == 0) {
          if (auto put = (*files)->put(originalKey(decodedForm(row)), "<HDon/>"); !put) return put;
        }
      }
      return (*scope)->put("updated", "2025-03-05T08:09:10Z");
    });
    ASSERT_TRUE(st.has_value()) << st.error().text();
  }

  // The listing as every row decoded, filtered, marked and sorted.
  static std::vector<Invoice> plainListing(const std::vector<Invoice>& rows, std::string_view kind,
                                           std::string_view from, std::string_view to) {
    std::vector<Invoice> out;
    for (const Invoice& given : rows) {
      Invoice row = decodedForm(given);
      if ((!kind.empty() && row.Kind != kind) || row.Date < from || row.Date > to) continue;
      row.HasXML = given.ID % 3 == 0;
      out.push_back(row);
    }
    std::sort(out.begin(), out.end(),
              [](const Invoice& a, const Invoice& b) { return a.Date != b.Date ? a.Date > b.Date : a.ID > b.ID; });
    return out;
  }

  static std::string encoded(const std::vector<Invoice>& rows) {
    std::string out;
    for (const Invoice& row : rows) out += toJSON(row) + "\n";
    return out;
  }
};

TEST_F(ListingTest, ListsEveryStoredFormAsThePlainReadingDoes) {
  // Enough rows that a year's listing takes the walk over the originals and
  // a month's the lookups.
  std::vector<Invoice> rows;
  for (std::int64_t id = 1; id <= 5200; ++id) {
    char date[16];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", static_cast<int>(id % 4) + 2, static_cast<int>(id % 28) + 1);
    Invoice row = invoiceRow(id * 7919 % 10007 + 1, id % 5 ? "purchase" : "sold", date);
    if (id % 11 == 0) row.Partner = "Công ty \"Ánh & Dương\" <HN>\\";
    rows.push_back(row);
  }
  store(rows);
  struct {
    const char* kind;
    const char* from;
    const char* to;
  } table[] = {
      {"", "2025-01-01", "2025-12-31"},     {"purchase", "2025-01-01", "2025-12-31"},
      {"sold", "2025-03-01", "2025-03-31"}, {"", "2025-03-01", "2025-03-31"},
      {"", "2025-03-15", "2025-03-15"},     {"purchase", "2025-02-28", "2025-04-01"},
      {"", "2026-01-01", "2026-12-31"},     {"other", "2025-01-01", "2025-12-31"},
  };
  for (const auto& t : table) {
    auto listing = archive().list(testScope(), t.kind, t.from, t.to);
    ASSERT_TRUE(listing.has_value()) << listing.error().text();
    EXPECT_EQ(listing->updated, "2025-03-05T08:09:10Z");
    std::vector<Invoice> want = plainListing(rows, t.kind, t.from, t.to);
    EXPECT_EQ(listing->rows.size(), want.size()) << "'" << t.kind << "' " << t.from << ".." << t.to;
    EXPECT_TRUE(encoded(listing->rows) == encoded(want)) << "'" << t.kind << "' " << t.from << ".." << t.to;
  }
}

TEST_F(ListingTest, ARowHeadContradictedByALaterMemberListsAsDecoded) {
  std::string twice = toJSON(invoiceRow(8, "sold", "2025-03-10"));
  twice.insert(twice.size() - 1, R"(,"Date":"2025-04-02")");
  putRaw({scopeKey(testScope()), "rows"}, "8", twice);
  putRaw({scopeKey(testScope()), "rows"}, "9", toJSON(invoiceRow(9, "sold", "2025-03-11")));
  auto march = archive().list(testScope(), "", "2025-03-01", "2025-03-31");
  ASSERT_TRUE(march.has_value());
  ASSERT_EQ(march->rows.size(), 1u);
  EXPECT_EQ(march->rows[0].ID, 9);
}

}  // namespace
}  // namespace zova::archive
