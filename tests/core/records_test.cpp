#include <gtest/gtest.h>

#include "core/records_json.h"
#include "core/vat.h"

namespace zova {
namespace {

TEST(IdentityJSON, EmptyIdentityWritesNullAccountsAndReadsBack) {
  Identity empty;
  EXPECT_EQ(toJSON(empty), R"({"UID":0,"Name":"","Accounts":null})");
  for (const char* text : {R"({"UID":0,"Name":"","Accounts":null})", R"({"UID":0,"Name":"","Accounts":[]})"}) {
    auto id = decode<Identity>(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(*id, Identity{}) << text;
  }
}

TEST(IdentityJSON, FullIdentityRoundTrips) {
  Identity id{7, "Lan", {{"kho-12", "Cty A", "0101-001", "kho", 12}, {"zova-3", "Cty B", "0202", "zova", 3}}};
  std::string text = toJSON(id);
  EXPECT_EQ(text,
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
    if (id && c.ok) {
      EXPECT_EQ(id->UID, c.uid) << c.name;
    }
  }
}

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
  auto in = decode<Input>(R"({"id":5,"Mode":null,"account":"kho-1","kind":"sold"})");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->ID, 5);
  EXPECT_EQ(in->Mode, "");
  EXPECT_EQ(in->Account, "kho-1");
  EXPECT_EQ(in->Kind, "sold");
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

TEST(InvoiceIdentity, TaxCodesNormalisedOtherPartsNot) {
  Invoice base;
  base.Kind = "purchase";
  base.Date = "2025-03-05";
  base.Seller = " 01-23a ";
  base.Buyer = "045";
  base.Template = "1";
  base.Series = "C25TAA";
  base.Number = "7";
  EXPECT_EQ(base.identity(), "purchase|2025-03-05|0123A|045|1|C25TAA|7");

  struct Case {
    const char* name;
    void (*change)(Invoice&);
    bool same;
  };
  const Case cases[] = {
      {"seller plain", [](Invoice& i) { i.Seller = "0123A"; }, true},
      {"seller lower case with dash", [](Invoice& i) { i.Seller = "01-23-a"; }, true},
      {"buyer with blanks", [](Invoice& i) { i.Buyer = "\t045 "; }, true},
      {"number with leading zero", [](Invoice& i) { i.Number = "07"; }, false},
      {"series case", [](Invoice& i) { i.Series = "c25taa"; }, false},
      {"other kind", [](Invoice& i) { i.Kind = "sold"; }, false},
  };
  for (const auto& c : cases) {
    Invoice other = base;
    c.change(other);
    EXPECT_EQ(other.identity() == base.identity(), c.same) << c.name;
  }
}

TEST(Vat, TrimDropDashUpperCase) {
  EXPECT_EQ(vat("  0101-234a \n"), "0101234A");
  EXPECT_EQ(vat("--"), "");
  EXPECT_EQ(vat("\xC2\xA0" "12-ab" "\xE3\x80\x80"), "12AB");
}

}  // namespace
}  // namespace zova

namespace zova {
namespace {

// The flat decoder used for rows must agree with the value-tree reader.
TEST(FlatDecode, AgreesWithTreeReader) {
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
    treeStatus = v ? fromJSON(*v, tree) : Status(std::unexpected(v.error()));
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
  auto inv = decode<Invoice>(R"({"Extra":1e400,"ID":7,"Kind":"sold"})");
  ASSERT_TRUE(inv) << inv.error().text();
  EXPECT_EQ(inv->ID, 7);
  EXPECT_EQ(inv->Kind, "sold");
  EXPECT_FALSE(decode<Invoice>(R"({"ID":1e400})"));
}

}  // namespace
}  // namespace zova
