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

  const std::pair<const char*, std::int64_t> ids[] = {
      {R"({"ID":9223372036854775807,"Kind":"","Date":""})", INT64_MAX},
      {R"({"ID":-9223372036854775808,"Kind":"","Date":""})", INT64_MIN},
      {R"({"ID":-0,"Kind":"","Date":""})", 0},
  };
  for (const auto& [text, id] : ids) {
    auto read = readRowHead(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->id, id) << text;
  }

  // Texts longer than a few words, with bytes above 0x7F, read as they stand.
  auto wide = readRowHead(R"({"ID":7,"Kind":"bán ra – hàng hóa dịch vụ","Date":"2025-03-10T10:00:00+07:00"})");
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->kind, "bán ra – hàng hóa dịch vụ");
  EXPECT_EQ(wide->date, "2025-03-10T10:00:00+07:00");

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
      R"({"ID":9223372036854775808,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":-9223372036854775809,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":18446744073709551617,"Kind":"sold","Date":"2025-03-10"})",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10")",
      R"({"ID":1,"Kind":"sold","Date":"2025-03-10" })",
      "{\"ID\":1,\"Kind\":\"sold\",\"Date\":\"2025-03\t10\"}",
      // an escape or a control byte further on, where a word of bytes begins
      // or ends
      R"({"ID":1,"Kind":"purchase","Date":"2025-03-10\u0020"})",
      "{\"ID\":1,\"Kind\":\"purchase\x01\",\"Date\":\"2025-03-10\"}",
      "{\"ID\":1,\"Kind\":\"sold\",\"Date\":\"2025-03-10T10:0\x1f\"}",
      "{\"ID\":1,\"Kind\":\"sold\",\"Date\":\"2025-03-10T10:00:00+07:00\x7f\x80\\\\\"}",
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
    case 4:  // the writer's form with HasXML stored true
      return json.replace(json.size() - 6, 6, "true}");
    case 5: {  // markup unescaped, a raw line separator and an invalid byte
      for (auto [escaped, raw] : {std::pair{R"(\u003c)", "<"}, {R"(\u003e)", ">"}, {R"(\u0026)", "&"}}) {
        for (std::size_t at; (at = json.find(escaped)) != std::string::npos;) json.replace(at, 6, raw);
      }
      std::size_t partner = json.find(R"("Partner":")") + 11;
      return json.insert(partner, "\xE2\x80\xA8\xC3 ");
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

  // A listing's kind and period.
  struct Period {
    const char* kind;
    const char* from;
    const char* to;
  };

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

  // The rows as one JSON array, each as the writer writes it.
  static std::string asArray(const std::vector<Invoice>& rows) {
    std::string out = "[";
    for (const Invoice& row : rows) out += (out.size() > 1 ? "," : "") + toJSON(row);
    return out + "]";
  }

  // The listing written as JSON, with the size told before writing.
  struct Written {
    std::string json;
    std::string updated;
    std::vector<std::size_t> roomTold;
  };
  Written writtenList(std::string_view kind, std::string_view from, std::string_view to,
                      const Scope& scope = testScope()) {
    Written out;
    json::Writer w;
    auto updated =
        archive().writeList(scope, kind, from, to, w, [&](std::size_t bytes) { out.roomTold.push_back(bytes); });
    EXPECT_TRUE(updated.has_value()) << updated.error().text();
    out.updated = updated.value_or("");
    out.json = w.take();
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
    // Most rows need no escape, so the writer's own bytes are listed as they
    // are; some do.
    row.Partner = id % 11 == 0 ? "Công ty \"Ánh & Dương\" <HN>\\" : "Đối tác số " + std::to_string(id);
    rows.push_back(row);
  }
  store(rows);
  const Period table[] = {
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

    Written written = writtenList(t.kind, t.from, t.to);
    EXPECT_EQ(written.updated, "2025-03-05T08:09:10Z");
    EXPECT_TRUE(written.json == asArray(want)) << "'" << t.kind << "' " << t.from << ".." << t.to;
    EXPECT_EQ(written.roomTold, std::vector<std::size_t>{written.json.size()});
  }
}

TEST_F(ListingTest, WritesEveryStoredRowAsTheWriterWritesItsDecodedFields) {
  // Rows that look like the writer's form but would not be written back
  // byte for byte, each stored alone in a scope of its own, with and
  // without an original for the row as decoded.
  Invoice row = invoiceRow(5, "sold", "2025-03-10");
  row.Partner = "Đối tác Ánh Dương";
  const std::string plain = toJSON(row);
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = plain;
    return text.replace(text.find(from), from.size(), to);
  };
  struct {
    const char* what;
    std::string stored;
    bool listed;
  } table[] = {
      {"the writer's form", plain, true},
      {"HasXML stored true", with(R"("HasXML":false)", R"("HasXML":true)"), true},
      {"raw markup", with(R"("Partner":")", R"("Partner":"<b> & <i>)"), true},
      {"a raw paragraph separator", with(R"("Code":")", "\"Code\":\"\xE2\x80\xA9"), true},
      {"an invalid byte", with(R"("Status":")", "\"Status\":\"\xFF"), true},
      {"a cut-off sequence", with(R"(","Code")", "\xC3\",\"Code\""), true},
      {"minus zero as ID", with(R"("ID":5)", R"("ID":-0)"), true},
      {"white space after it", plain + " ", true},
      {"the kind given again", with(R"(,"HasXML")", R"(,"Kind":"purchase","HasXML")"), false},
      {"the date given again", with(R"(,"HasXML")", R"(,"Date":"2025-04-01","HasXML")"), false},
  };
  int scopes = 0;
  for (const auto& t : table) {
    for (bool original : {false, true}) {
      const Scope scope = testScope(7, "kho-" + std::to_string(++scopes));
      Invoice decoded = decode<Invoice>(t.stored).value();
      putRaw({scopeKey(scope), "rows"}, "5", t.stored);
      if (original) putRaw({scopeKey(scope), "files"}, originalKey(decoded), "<HDon/>");
      decoded.HasXML = original;
      std::vector<Invoice> want;
      if (t.listed) want.push_back(decoded);
      Written written = writtenList("sold", "2025-03-01", "2025-03-31", scope);
      EXPECT_EQ(written.json, asArray(want)) << t.what << (original ? ", with its original" : "");
      EXPECT_EQ(written.roomTold, std::vector<std::size_t>{written.json.size()}) << t.what;
      auto listing = archive().list(scope, "sold", "2025-03-01", "2025-03-31");
      ASSERT_TRUE(listing.has_value()) << t.what;
      EXPECT_EQ(listing->rows, want) << t.what;
    }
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

TEST_F(ListingTest, OrdersDatesOfAnyLengthByTheirBytes) {
  // Dates that share their first 16 bytes, dates that are prefixes of
  // others (also by zero bytes, which only the full decoder reads), an
  // empty date and bytes above 0x7F, each under several IDs.
  using namespace std::string_literals;
  const std::string dates[] = {
      "2025-03-05",
      "2025-03-05\0"s,
      "2025-03-05\0\0"s,
      "2025-03-05 ",
      "2025-03-0",
      "",
      "2025-03-05T10:00:00+07:00",
      "2025-03-05T10:00:00+07:01",
      "2025-03-05T10:00",
      "2025-03-05T10:00:",
      "2025-03-05T10:0",
      "2025-03-05T10:00:00+07:00 later",
      "\xC3\xA9t\xC3\xA9",
      "~",
  };
  // IDs chosen among the stored forms that keep a date as it is: the
  // writer's, spaced, and reversed; later copies get smaller IDs.
  const int forms[] = {0, 1, 3};
  std::vector<Invoice> rows;
  for (int copy = 0; copy < 3; ++copy) {
    std::int64_t n = 100 - 20 * copy;
    for (const std::string& date : dates) {
      rows.push_back(invoiceRow(6 * n++ + forms[copy], copy == 1 ? "sold" : "purchase", date));
    }
  }
  store(rows);
  const Period table[] = {
      {"", "", "\xFF"},
      {"purchase", "2025-03-05", "2025-03-05T10:00:00+07:00"},
      {"", "2025-03-05T10:00", "2025-03-05T10:00:"},
  };
  for (const auto& t : table) {
    std::vector<Invoice> want = plainListing(rows, t.kind, t.from, t.to);
    auto listing = archive().list(testScope(), t.kind, t.from, t.to);
    ASSERT_TRUE(listing.has_value()) << listing.error().text();
    EXPECT_TRUE(encoded(listing->rows) == encoded(want)) << "'" << t.kind << "' " << t.from << ".." << t.to;
    EXPECT_TRUE(writtenList(t.kind, t.from, t.to).json == asArray(want))
        << "'" << t.kind << "' " << t.from << ".." << t.to;
  }
}

}  // namespace
}  // namespace zova::archive
