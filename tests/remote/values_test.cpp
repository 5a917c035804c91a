// The value rules for the server's generic records, the invoice mapping,
// message cutting: pure functions, no server.
#include <gtest/gtest.h>

#include "core/json.h"
#include "remote/errors.h"
#include "remote/invoice_record.h"
#include "remote/values.h"

namespace zova::remote {
namespace {

// The member "v" of a JSON object text; null when the object has none.
struct Member {
  // Parses eagerly and owns the parsed value, so the pointer from get() stays valid as long as
  // this Member lives.
  explicit Member(std::string_view objectJSON) : obj(json::parse(objectJSON).value()) {}
  const json::Value* get() const { return obj.find("v"); }
  json::Value obj;
};

// str gives a number's source text and a string's text trimmed of whitespace, including a
// non-breaking space and a tab; booleans, null, lists, objects and a missing member give "". num
// accepts only integer text with one optional sign that fits in int64. Decimals, exponents,
// 20-digit overflow and "+-1" all give 0, the same result as a real 0.
TEST(Values, StrAndNum) {
  struct Case {
    const char* json;
    std::string str;
    std::int64_t num;
  };
  const Case cases[] = {
      {R"({"v":12})", "12", 12},
      {R"({"v":12.0})", "12.0", 0},
      {R"({"v":1.50})", "1.50", 0},
      {R"({"v":1e2})", "1e2", 0},
      {R"({"v":-7})", "-7", -7},
      {R"({"v":" 12 "})", "12", 12},
      {"{\"v\":\"\\u00a0+12\\t\"}", "+12", 12},
      {R"({"v":"+-1"})", "+-1", 0},
      {R"({"v":"12a"})", "12a", 0},
      {R"({"v":"99999999999999999999"})", "99999999999999999999", 0},
      {R"({"v":""})", "", 0},
      {R"({"v":true})", "", 0},
      {R"({"v":false})", "", 0},
      {R"({"v":null})", "", 0},
      {R"({"v":[1]})", "", 0},
      {R"({"v":{"a":1}})", "", 0},
      {R"({})", "", 0},
  };
  for (const auto& c : cases) {
    Member m(c.json);
    EXPECT_EQ(str(m.get()), c.str) << c.json;
    EXPECT_EQ(num(m.get()), c.num) << c.json;
  }
}

// relation reads the first element of a list the way num does, so " 7 " gives 7. An empty list, a
// bare number, false, a false first element or a string all give 0.
TEST(Values, RelationTakesTheIdOfAPair) {
  struct Case {
    const char* json;
    std::int64_t id;
  };
  const Case cases[] = {
      {R"({"v":[7,"Công ty"]})", 7}, {R"({"v":[" 7 "]})", 7},   {R"({"v":[]})", 0},  {R"({"v":7})", 0},
      {R"({"v":false})", 0},         {R"({"v":[false,7]})", 0}, {R"({"v":"7"})", 0}, {R"({})", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(relation(Member(c.json).get()), c.id) << c.json;
}

// amount returns the trimmed decimal text unchanged when it parses as a finite number; a leading
// "+", ".5" and "5." pass. It returns "" for overflow past the largest finite double
// (1.7976931348623157e308 passes, ...159e308 does not), for separators, hex, Infinity, NaN, a bare
// exponent or a lone dot. Underflow to zero still counts as a number.
TEST(Values, AmountKeepsPlainDecimalsExactly) {
  struct Case {
    const char* json;
    std::string amount;
  };
  const Case cases[] = {
      {R"({"v":1234.50})", "1234.50"},
      {R"({"v":1000})", "1000"},
      {R"({"v":-0.0})", "-0.0"},
      {R"({"v":1E+2})", "1E+2"},
      {R"({"v":" 100 "})", "100"},
      {R"({"v":"+3"})", "+3"},
      {R"({"v":".5"})", ".5"},
      {R"({"v":"5."})", "5."},
      {R"({"v":1e-400})", "1e-400"},  // underflows to zero: still a number
      {R"({"v":"1e400"})", ""},       // overflows
      {R"({"v":"-1.7976931348623159e308"})", ""},
      {R"({"v":"1.7976931348623157e308"})", "1.7976931348623157e308"},
      {R"({"v":"1,234"})", ""},
      {R"({"v":"1 234"})", ""},
      {R"({"v":"0x10"})", ""},
      {R"({"v":"Infinity"})", ""},
      {R"({"v":"NaN"})", ""},
      {R"({"v":"1e"})", ""},
      {R"({"v":"."})", ""},
      {R"({"v":"1_000"})", ""},
      {R"({"v":true})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(amount(Member(c.json).get()), c.amount) << c.json;
}

// first returns the first non-empty entry, or "" when every entry is empty.
TEST(Values, FirstNonEmpty) {
  EXPECT_EQ(first({"", "b", "c"}), "b");
  EXPECT_EQ(first({"", ""}), "");
}

// Cuts count code points, and each byte that does not start a valid sequence counts as one. In
// "ơễ𝔸x", 3 code points take 2+3+4 = 9 bytes. Overlong forms, surrogates, lead bytes past F4 and
// cut sequences are not decoded as a unit, so their bytes count one by one.
TEST(Messages, ServerMessageIsCutByCodePoints) {
  EXPECT_EQ(firstCodePoints("abc", 2), "ab");
  EXPECT_EQ(firstCodePoints("ơễ𝔸x", 3), "ơễ𝔸");
  EXPECT_EQ(firstCodePoints("ab", 5), "ab");
  EXPECT_EQ(firstCodePoints("\xFF\xFEz", 2), "\xFF\xFE");          // each invalid byte is one
  EXPECT_EQ(firstCodePoints("\xE1\xBA", 1), "\xE1");               // a cut sequence too
  EXPECT_EQ(firstCodePoints("\xE0\x81\x81z", 2), "\xE0\x81");      // an overlong form is bytes
  EXPECT_EQ(firstCodePoints("\xED\xA0\x80z", 3), "\xED\xA0\x80");  // so is a surrogate
  EXPECT_EQ(firstCodePoints("\xF5\x80\x80z", 1), "\xF5");          // and a lead byte past F4
  EXPECT_EQ(serverError("").text(), "ZOVA: ");
}

// Only the codes 1 to 6 have names. Any other text, including "03" with its leading zero and "",
// comes back unchanged.
TEST(InvoiceMapping, StatusNames) {
  struct Case {
    const char* code;
    const char* name;
  };
  const Case cases[] = {{"1", "Hóa đơn mới"},
                        {"2", "Hóa đơn thay thế"},
                        {"3", "Hóa đơn điều chỉnh"},
                        {"4", "Đã bị thay thế"},
                        {"5", "Đã bị điều chỉnh"},
                        {"6", "Đã hủy"},
                        {"9", "9"},
                        {"03", "03"},
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(statusName(c.code), c.name) << c.code;
}

// With raw_data false, every field comes from the record members. The series is trimmed, the
// integer number becomes "12", the currency is upper-cased, the unknown status "9" stays as it is,
// and the date comes from the member named by the third argument. The expected Invoice is built
// positionally, so its order must follow Invoice's members.
TEST(InvoiceMapping, RecordMembersFillWhatRawDataLacks) {
  json::Value record = json::parse(R"({"id":9,"invoice_date":"2025-03-02","series":" K25 ","invoice_number":12,
      "template_code":"1","seller_vat":"0101","buyer_vat":"0202","seller_name":"Bán","buyer_name":"Mua",
      "currency_code":"usd","invoice_code":"C1","gdt_status":"9","raw_data":false})")
                           .value();
  Invoice want{9,      "purchase", "2025-03-02", "12", "K25", "1", "0101", "0202", "Bán",
               "0101", "USD",      "",           "",   "",    "9", "C1",   "",     false};
  EXPECT_EQ(invoiceFromRecord(record, "purchase", "invoice_date"), want);
}

// raw_data members take priority: a non-empty shdon replaces invoice_number, and tthai, as a
// number or text, is named through statusName before gdt_status. A status already in the record is
// kept as it is. A purchase's partner is party_name here, not nmten; a sold invoice's partner is
// nmten, the buyer, not nbten or seller_name.
TEST(InvoiceMapping, RawDataWinsAndStatusComesFromTheRecordFirst) {
  struct Case {
    const char* name;
    const char* record;
    const char* kind;
    std::string partner, status, number;
  };
  const Case cases[] = {
      {"raw number over the record's", R"({"invoice_number":"8","raw_data":{"shdon":"7"}})", "purchase", "", "", "7"},
      {"empty raw number falls back", R"({"invoice_number":"8","raw_data":{"shdon":""}})", "purchase", "", "", "8"},
      {"tthai as a number", R"({"raw_data":{"tthai":3}})", "purchase", "", "Hóa đơn điều chỉnh", ""},
      {"tthai before gdt_status", R"({"gdt_status":"1","raw_data":{"tthai":"6"}})", "purchase", "", "Đã hủy", ""},
      {"record status kept", R"({"status":"Đã ký","raw_data":{"tthai":3}})", "purchase", "", "Đã ký", ""},
      {"purchase partner falls to party_name", R"({"party_name":"Đối tác","raw_data":{"nmten":"Mua"}})", "purchase",
       "Đối tác", "", ""},
      {"sold partner is the buyer", R"({"seller_name":"Bán","raw_data":{"nbten":"B","nmten":"Mua"}})", "sold", "Mua",
       "", ""},
  };
  for (const auto& c : cases) {
    Invoice inv = invoiceFromRecord(json::parse(c.record).value(), c.kind, "document_date");
    EXPECT_EQ(inv.Partner, c.partner) << c.name;
    EXPECT_EQ(inv.Status, c.status) << c.name;
    EXPECT_EQ(inv.Number, c.number) << c.name;
  }
}

}  // namespace
}  // namespace zova::remote
