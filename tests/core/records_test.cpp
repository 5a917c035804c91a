/*
 * Tests how the record types are written to and read from JSON, along with the invoice identity
 * key and the tax-code normaliser. Each record is read two ways: decodeInto reads the text
 * directly, and fromJSON reads the value tree that json::parse builds. The tests expect both
 * readers to accept and reject the same texts and to fill the same fields. Their error wording
 * differs: the tree reader adds "of type …". For member names, an exact name matches first,
 * otherwise names match with ASCII letter case ignored. A null or absent member leaves its field
 * as it was, and a value of the wrong JSON type fails the read.
 */
#include <gtest/gtest.h>

#include <span>
#include <type_traits>

#include "core/records_json.h"
#include "core/vat.h"
#include "support/sample_invoice.h"

namespace zova {
namespace {

// An empty Accounts list is written as null, not [], so the written text differs from the other
// accepted spelling of an empty list; both must read back to the default Identity.
TEST(IdentityJSON, EmptyIdentityWritesNullAccountsAndReadsBack) {
  Identity empty;
  EXPECT_EQ(toJSON(empty), R"({"UID":0,"Name":"","Accounts":null})");
  // Reading either spelling must give Identity{}, so an empty list round-trips even though only
  // one form is ever written.
  for (const char* text : {R"({"UID":0,"Name":"","Accounts":null})", R"({"UID":0,"Name":"","Accounts":[]})"}) {
    auto id = decode<Identity>(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(*id, Identity{}) << text;
  }
}

TEST(IdentityJSON, FullIdentityRoundTrips) {
  // Account values are given in the order Key, Name, Tax, Source, ID, which the expected text
  // confirms.
  Identity id{7, "Lan", {{"kho-12", "Cty A", "0101-001", "kho", 12}, {"zova-3", "Cty B", "0202", "zova", 3}}};
  std::string text = toJSON(id);
  // Members come out in declaration order with no spaces, so the exact text can be compared.
  EXPECT_EQ(
      text,
      R"({"UID":7,"Name":"Lan","Accounts":[{"Key":"kho-12","Name":"Cty A","Tax":"0101-001","Source":"kho","ID":12},)"
      R"({"Key":"zova-3","Name":"Cty B","Tax":"0202","Source":"zova","ID":3}]})");
  auto back = decode<Identity>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, id);
}

TEST(RecordRead, MemberNamesAndTypes) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::int64_t uid;
  };
  // When a member repeats, the later one wins: UID 4 and then uid 9 leaves 9. A null member leaves
  // UID at its default of 0, and a string or fraction for an integer fails the whole read.
  const Case cases[] = {
      {"lower-case member name", R"({"uid":9})", true, 9},
      {"later member fills the field again", R"({"UID":4,"uid":9})", true, 9},
      {"unknown members ignored", R"({"UID":3,"Extra":{"x":[1,2]}})", true, 3},
      {"null leaves empty", R"({"UID":null,"Name":null,"Accounts":null})", true, 0},
      {"string where an integer belongs", R"({"UID":"9"})", false, 0},
      {"number where text belongs", R"({"Name":5})", false, 0},
      {"fraction for integer", R"({"UID":1.5})", false, 0},
      {"account of the wrong type", R"({"Accounts":[5]})", false, 0},
      {"not an object", R"([1])", false, 0},
  };
  for (const auto& c : cases) {
    auto id = decode<Identity>(c.text);
    EXPECT_EQ(id.has_value(), c.ok) << c.name;
    // UID is compared only when a success was expected and the read succeeded; an unexpected
    // success or failure is already reported by the line above.
    if (id && c.ok) {
      EXPECT_EQ(id->UID, c.uid) << c.name;
    }
  }
}

// Empty text fields are written as "" rather than left out or written as null, so every member
// appears; HasXML false is written explicitly.
TEST(InvoiceJSON, EmptyAmountsAreEmptyStrings) {
  Invoice inv;
  inv.ID = 42;
  inv.Kind = "sold";
  inv.Total = "12.50";
  EXPECT_EQ(toJSON(inv),
            R"({"ID":42,"Kind":"sold","Date":"","Number":"","Series":"","Template":"","Seller":"","Buyer":"",)"
            R"("Partner":"","PartyTax":"","Currency":"","Before":"","Tax":"","Total":"12.50","Status":"","Code":"",)"
            R"("Source":"","HasXML":false})");
  auto back = decode<Invoice>(toJSON(inv));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, inv);
}

TEST(InputJSON, LowerCaseIdAndNullMode) {
  // The lower-case id and account members fill ID and Account, and the null Mode leaves the field
  // as an empty string.
  auto in = decode<Input>(R"({"id":5,"Mode":null,"account":"kho-1","kind":"sold"})");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->ID, 5);
  EXPECT_EQ(in->Mode, "");
  EXPECT_EQ(in->Account, "kho-1");
  EXPECT_EQ(in->Kind, "sold");
  // A quoted number is not read into an integer field, even when it spells a valid integer.
  EXPECT_FALSE(decode<Input>(R"({"ID":"5"})"));
}

TEST(ProgressJSON, ErrorsNullUntilFirstLine) {
  Progress p;
  EXPECT_EQ(toJSON(p), R"({"Running":false,"Stage":"","Found":0,"Saved":0,"Failed":0,"Errors":null})");
  p.Errors.push_back("a<b");
  p.Failed = 1;
  EXPECT_EQ(toJSON(p), R"({"Running":false,"Stage":"","Found":0,"Saved":0,"Failed":1,"Errors":["a\u003cb"]})");
  auto back = decode<Progress>(toJSON(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
}

// identity() joins Kind, Date, Seller, Buyer, Template, Series and Number with '|'. Only Seller
// and Buyer pass through tax-code normalisation. For example, " 01-23a " is trimmed to "01-23a",
// loses its dash to become "0123a", and is upper-cased to "0123A".
TEST(InvoiceIdentity, TaxCodesNormalisedOtherPartsNot) {
  Invoice base = testing::sampleInvoice({.kind = "purchase",
                                         .date = "2025-03-05",
                                         .number = "7",
                                         .series = "C25TAA",
                                         .templateNo = "1",
                                         .seller = " 01-23a ",
                                         .buyer = "045"});
  EXPECT_EQ(base.identity(), "purchase|2025-03-05|0123A|045|1|C25TAA|7");

  struct Case {
    const char* name;
    void (*change)(Invoice&);
    bool same;
  };
  // Seller and buyer variants that normalise alike give the same key. Number, Series and Kind are
  // compared as written, so "07" against "7", or a lower-case series, gives a different key.
  const Case cases[] = {
      {"seller plain", [](Invoice& i) { i.Seller = "0123A"; }, true},
      {"seller lower case with dash", [](Invoice& i) { i.Seller = "01-23-a"; }, true},
      {"buyer with blanks", [](Invoice& i) { i.Buyer = "\t045 "; }, true},
      {"number with leading zero", [](Invoice& i) { i.Number = "07"; }, false},
      {"series case", [](Invoice& i) { i.Series = "c25taa"; }, false},
      {"other kind", [](Invoice& i) { i.Kind = "sold"; }, false},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy of base, so changes never pile up from one case to the next.
    Invoice other = base;
    c.change(other);
    EXPECT_EQ(other.identity() == base.identity(), c.same) << c.name;
  }
}

TEST(Vat, TrimDropDashUpperCase) {
  // vat trims white space at both ends, drops every dash and upper-cases the rest. A code made
  // only of dashes, such as "--", becomes empty.
  EXPECT_EQ(vat("  0101-234a \n"), "0101234A");
  EXPECT_EQ(vat("--"), "");
  // The leading and trailing byte sequences are multi-byte UTF-8 space characters, and they are
  // trimmed like ASCII blanks.
  EXPECT_EQ(vat("\xC2\xA0"
                "12-ab"
                "\xE3\x80\x80"),
            "12AB");
  // Appended after text already there, which stays as it was.
  for (const auto& [code, want] : {std::pair{"  0101-234a \n", "kind|0101234A"}, {"--", "kind|"}, {"", "kind|"}}) {
    std::string out = "kind|";
    // The output already starts with "kind|" and only the normalised code is added after it; an
    // empty or all-dash code adds nothing.
    appendVat(out, code);
    EXPECT_EQ(out, want) << code;
  }
}

}  // namespace
}  // namespace zova

namespace zova {
namespace {

// The flat decoder used for rows must agree with the value-tree reader.
TEST(FlatDecode, AgreesWithTreeReader) {
  // The cases mix nested unknown members, case-folded names, nulls, type mismatches, a non-object,
  // a truncated text, two values in a row, and the smallest int64 alongside a zero-padded string.
  // Only success or failure is compared, plus the fields when both succeed; error texts are not
  // compared here.
  const char* cases[] = {
      R"({"ID":3,"Kind":"sold","Extra":{"a":[1,{"b":null}]},"Total":"1.5"})",
      R"({"id":3,"kind":"sold","TOTAL":"2"})",
      R"({"ID":3,"HasXML":true,"List":[[],[[]]]})",
      R"(null)",
      R"({"ID":null,"Kind":null})",
      R"({"ID":"3"})",
      R"({"ID":3.0})",
      R"({"Kind":["sold"]})",
      R"({"Kind":{"x":1}})",
      R"({"HasXML":"true"})",
      R"([{"ID":3}])",
      R"("text")",
      R"({"ID":3)",
      R"({"ID":3} {"ID":4})",
      R"({"ID":-9223372036854775808,"Number":"0001"})",
  };
  for (const char* text : cases) {
    Invoice flat;
    Status flatStatus = decodeInto(text, flat);
    Invoice tree;
    Status treeStatus;
    auto v = json::parse(text);
    // A text that json::parse rejects is turned into a failed Status, so a parse error counts as a
    // failure of the tree reader.
    treeStatus = v ? fromJSON(*v, tree) : Status(fail(v.error()));
    EXPECT_EQ(flatStatus.has_value(), treeStatus.has_value()) << text;
    if (flatStatus && treeStatus) {
      EXPECT_EQ(flat, tree) << text;
    }
  }
}

}  // namespace
}  // namespace zova

namespace zova {
namespace {

TEST(FlatDecode, HugeNumberInAnUnknownMemberIsSkipped) {
  // 1e400 lies beyond double range. Inside an unknown member it is skipped without failing the
  // read, while in the ID field the line below expects the read to fail.
  auto inv = decode<Invoice>(R"({"Extra":1e400,"ID":7,"Kind":"sold"})");
  ASSERT_TRUE(inv) << inv.error().text();
  EXPECT_EQ(inv->ID, 7);
  EXPECT_EQ(inv->Kind, "sold");
  EXPECT_FALSE(decode<Invoice>(R"({"ID":1e400})"));
}

}  // namespace
}  // namespace zova

namespace zova {
namespace {

// Writes a record whose fields all differ, expects the exact text, and reads
// it back through both readers: a name paired with the wrong member, or a
// field left out of either direction, shows here.
template <class T>
void expectWrittenAndReadBack(const T& rec, std::string_view expected) {
  std::string text = toJSON(rec);
  EXPECT_EQ(text, expected);
  auto decoded = decode<T>(text);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, rec) << text;
  auto v = json::parse(text);
  ASSERT_TRUE(v);
  // The tree reader fills a value-initialised record, so its result depends only on the text.
  T tree{};
  ASSERT_TRUE(fromJSON(*v, tree)) << text;
  EXPECT_EQ(tree, rec) << text;
}

TEST(RecordJSON, EveryFieldWrittenUnderItsNameAndReadBack) {
  {
    SCOPED_TRACE("Account");
    expectWrittenAndReadBack(Account{"kho-5", "Cty C", "0303", "kho", 5},
                             R"({"Key":"kho-5","Name":"Cty C","Tax":"0303","Source":"kho","ID":5})");
  }
  {
    SCOPED_TRACE("Identity");
    expectWrittenAndReadBack(Identity{-2, "Minh", {{"zova-1", "A", "01", "zova", 1}}},
                             R"({"UID":-2,"Name":"Minh","Accounts":[)"
                             R"({"Key":"zova-1","Name":"A","Tax":"01","Source":"zova","ID":1}]})");
  }
  {
    SCOPED_TRACE("Invoice");
    // The ID 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; the exact digits in
    // the expected text show it is written and read as an integer.
    Invoice inv{.ID = 9007199254740993,
                .Kind = "purchase",
                .Date = "2025-01-31",
                .Number = "0000123",
                .Series = "K25TAB",
                .Template = "2",
                .Seller = "0101",
                .Buyer = "0202",
                .Partner = "Công ty \"Ánh\" & con",
                .PartyTax = "0101-001",
                .Currency = "USD",
                .Before = "100",
                .Tax = "8",
                .Total = "108",
                .Status = "Đã cấp mã",
                .Code = "M1",
                .Source = "gdt",
                .HasXML = true};
    expectWrittenAndReadBack(
        inv, R"({"ID":9007199254740993,"Kind":"purchase","Date":"2025-01-31","Number":"0000123","Series":"K25TAB",)"
             R"("Template":"2","Seller":"0101","Buyer":"0202","Partner":"Công ty \"Ánh\" \u0026 con",)"
             R"("PartyTax":"0101-001","Currency":"USD","Before":"100","Tax":"8","Total":"108",)"
             R"("Status":"Đã cấp mã","Code":"M1","Source":"gdt","HasXML":true})");
  }
  {
    SCOPED_TRACE("Line");
    expectWrittenAndReadBack(Line{"Gạo <ST25>", "kg", "2.5", "18000", "45000", "5%"},
                             R"({"Name":"Gạo \u003cST25\u003e","Unit":"kg","Qty":"2.5","Price":"18000",)"
                             R"("Amount":"45000","Rate":"5%"})");
  }
  {
    SCOPED_TRACE("Progress");
    // The values fill Running, Stage, Found, Saved, Failed and Errors; an empty string inside
    // Errors must survive the round trip.
    expectWrittenAndReadBack(Progress{true, "Tải hóa đơn", 3, 2, 1, {"lỗi 1", ""}},
                             R"({"Running":true,"Stage":"Tải hóa đơn","Found":3,"Saved":2,"Failed":1,)"
                             R"("Errors":["lỗi 1",""]})");
  }
}

TEST(InputJSON, EveryFieldReadByBothReaders) {
  // Every Input member appears once under its exact name, so a field that either reader skips
  // would be left empty and show up in the checks below.
  const char* text = R"({"Account":"kho-1","Kind":"sold","From":"2025-01-01","To":"2025-02-01","Username":"u",)"
                     R"("Password":"p","Tax":"0101","Name":"n","Mode":"m","Query":"q","Availability":"a","ID":12})";
  Input flat;
  ASSERT_TRUE(decodeInto(text, flat));
  auto v = json::parse(text);
  ASSERT_TRUE(v);
  Input tree;
  ASSERT_TRUE(fromJSON(*v, tree));
  for (const Input* in : {&flat, &tree}) {
    EXPECT_EQ(in->Account, "kho-1");
    EXPECT_EQ(in->Kind, "sold");
    EXPECT_EQ(in->From, "2025-01-01");
    EXPECT_EQ(in->To, "2025-02-01");
    EXPECT_EQ(in->Username, "u");
    EXPECT_EQ(in->Password, "p");
    EXPECT_EQ(in->Tax, "0101");
    EXPECT_EQ(in->Name, "n");
    EXPECT_EQ(in->Mode, "m");
    EXPECT_EQ(in->Query, "q");
    EXPECT_EQ(in->Availability, "a");
    EXPECT_EQ(in->ID, 12);
  }
}

// The member-name rule itself: an exact name wins wherever it stands, else
// the first name equal without regard to ASCII letter case.
TEST(MemberNames, ExactFirstThenFirstCaseInsensitive) {
  // "ID" finds its exact match at index 2 even though the case-equal "iD" comes earlier. "id" has
  // no exact match, so the first case-insensitive match, index 0, wins. A name starting with a
  // non-ASCII letter followed by "D" matches nothing.
  const std::string_view names[] = {"iD", "Id", "ID", "Name"};
  auto indexOf = [&](std::string_view name) -> int {
    // findNamed takes the candidates, the wanted name and a function giving each candidate's name,
    // and returns a pointer to the hit or null; the pointer difference from names is the index.
    const std::string_view* hit = json::findNamed(names, name, [](std::string_view n) { return n; });
    return hit ? static_cast<int>(hit - names) : -1;
  };
  struct Case {
    std::string_view name;
    int index;
  };
  const Case cases[] = {
      {"ID", 2},
      {"Id", 1},
      {"id", 0},
      {"NAME", 3},
      {"Nam", -1},
      {"Names", -1},
      {"", -1},
      {"\xC4\xB1"
       "D",
       -1},
  };
  for (const auto& c : cases) EXPECT_EQ(indexOf(c.name), c.index) << c.name;
}

// Both readers of a flat record (the one over parser events used for rows,
// and the one over a value tree) apply the same rule to members. The record
// starts out with Kind "was" and ID 1.
TEST(MemberNames, BothReadersMatchMembersAlike) {
  struct Case {
    const char* name;
    const char* text;
    const char* kind;  // Kind afterwards; null when reading fails
    std::int64_t id;
    const char* flatError;
    const char* treeError;
  };
  // The choice between exact and folded names applies when matching a member to a field. Every
  // matching member is then applied in turn, so a later folded "kind" overrides an earlier exact
  // "Kind". Error texts name the field, not the member, and the flat reader's text lacks the tree
  // reader's "of type …" suffix.
  const Case cases[] = {
      {"exact name", R"({"Kind":"sold"})", "sold", 1, "", ""},
      {"lower case", R"({"kind":"sold","id":7})", "sold", 7, "", ""},
      {"upper case", R"({"KIND":"sold","ID":7})", "sold", 7, "", ""},
      {"mixed case", R"({"kInD":"sold"})", "sold", 1, "", ""},
      {"later exact member fills again", R"({"kind":"purchase","Kind":"sold"})", "sold", 1, "", ""},
      {"later folded member fills again", R"({"Kind":"sold","kind":"purchase"})", "purchase", 1, "", ""},
      {"null leaves the field as it was", R"({"Kind":null,"ID":null})", "was", 1, "", ""},
      {"absent members leave fields", R"({})", "was", 1, "", ""},
      {"null record leaves everything", R"(null)", "was", 1, "", ""},
      {"only ASCII letters fold", "{\"K\xC4\xB1nd\":\"sold\"}", "was", 1, "", ""},
      {"trailing blank is another name", R"({"Kind ":"sold"})", "was", 1, "", ""},
      {"prefix is another name", R"({"Kin":"sold","IDs":5})", "was", 1, "", ""},
      {"nested members fill nothing", R"({"Row":{"Kind":"sold"},"List":[{"ID":5}]})", "was", 1, "", ""},
      {"unknown member of any shape skipped", R"({"X":[[],{"a":null}],"Kind":"sold"})", "sold", 1, "", ""},
      {"number into text", R"({"Kind":5})", nullptr, 0, "json: cannot read number into Invoice.Kind",
       "json: cannot read number into Invoice.Kind of type text"},
      {"error names the field, not the member", R"({"kind":["sold"]})", nullptr, 0,
       "json: cannot read array into Invoice.Kind", "json: cannot read array into Invoice.Kind of type text"},
      {"string into integer", R"({"ID":"7"})", nullptr, 0, "json: cannot read string into Invoice.ID",
       "json: cannot read string into Invoice.ID of type integer"},
      {"fraction into integer", R"({"id":1.5})", nullptr, 0, "json: cannot read number 1.5 into Invoice.ID",
       "json: cannot read number 1.5 into Invoice.ID of type integer"},
      {"number into boolean", R"({"hasxml":1})", nullptr, 0, "json: cannot read number into Invoice.HasXML",
       "json: cannot read number into Invoice.HasXML of type boolean"},
      {"object into text", R"({"Kind":{}})", nullptr, 0, "json: cannot read object into Invoice.Kind",
       "json: cannot read object into Invoice.Kind of type text"},
      {"not an object", R"([])", nullptr, 0, "json: cannot read a non-object (array) into Invoice",
       "json: cannot read a non-object into Invoice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Invoice start;
    start.ID = 1;
    start.Kind = "was";
    // Both readers start from Kind "was" and ID 1, so a member that is skipped or null leaves
    // these values visible.
    Invoice flat = start;
    Status flatStatus = decodeInto(c.text, flat);
    Invoice tree = start;
    auto v = json::parse(c.text);
    // Every text here is valid JSON, so any failure comes from reading the record, never from
    // parsing.
    ASSERT_TRUE(v);
    Status treeStatus = fromJSON(*v, tree);
    if (c.kind) {
      ASSERT_TRUE(flatStatus) << flatStatus.error().text();
      ASSERT_TRUE(treeStatus) << treeStatus.error().text();
      for (const Invoice* inv : {&flat, &tree}) {
        EXPECT_EQ(inv->Kind, c.kind);
        EXPECT_EQ(inv->ID, c.id);
      }
    } else {
      ASSERT_FALSE(flatStatus);
      ASSERT_FALSE(treeStatus);
      EXPECT_EQ(flatStatus.error().text(), c.flatError);
      EXPECT_EQ(treeStatus.error().text(), c.treeError);
    }
  }
}

// One read of a record with a list field: the list read, or the exact error.
template <class Item>
struct ListCase {
  const char* text;
  std::vector<Item> items;
  const char* error;  // empty when reading succeeds
};

template <class T, class Item>
void expectListReads(std::vector<Item> T::*list, std::type_identity_t<std::span<const ListCase<Item>>> cases) {
  for (const auto& c : cases) {
    auto rec = decode<T>(c.text);
    // A non-empty error text marks a case that must fail with exactly that message.
    if (*c.error) {
      ASSERT_FALSE(rec) << c.text;
      EXPECT_EQ(rec.error().text(), c.error) << c.text;
    } else {
      ASSERT_TRUE(rec) << c.text << ": " << rec.error().text();
      // The member pointer picks out the list field of the decoded record.
      EXPECT_EQ((*rec).*list, c.items) << c.text;
    }
  }
}

// The list fields: null or absent leaves them empty, every element must be
// of the list's type, and a member name matches as for any other field.
TEST(RecordRead, ListFields) {
  // A null element becomes an empty string. A non-array value fails with the field name, while a
  // wrong-typed element fails with "of type text".
  const ListCase<std::string> errors[] = {
      {R"({"Errors":null})", {}, ""},
      {R"({"errors":["a","b"]})", {"a", "b"}, ""},
      {R"({"Errors":[]})", {}, ""},
      {R"({"Errors":[null]})", {""}, ""},
      {R"({"Errors":"a"})", {}, "json: cannot read a non-array into Progress.Errors"},
      {R"({"Errors":["a",1]})", {}, "json: cannot read number into Progress.Errors of type text"},
  };
  expectListReads(&Progress::Errors, errors);

  const ListCase<Account> accounts[] = {
      {R"({"accounts":[{"key":"kho-1"},null]})", {Account{"kho-1", "", "", "", 0}, Account{}}, ""},
      {R"({"Accounts":{"Key":"kho-1"}})", {}, "json: cannot read a non-array into a list"},
      {R"({"Accounts":[{"ID":"1"}]})", {}, "json: cannot read string into Account.ID of type integer"},
      {R"({"Accounts":["kho-1"]})", {}, "json: cannot read a non-object into Account"},
  };
  expectListReads(&Identity::Accounts, accounts);
}

}  // namespace
}  // namespace zova
