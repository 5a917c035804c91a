/*
 * Checks StatementFilter, built from an Input, whose keeps decides invoice by invoice.
 * Availability picks rows by whether their original is stored, Query picks them by text found in
 * the searched fields, and a row must pass both.
 */
#include "export/statement_filter.h"

#include <gtest/gtest.h>

#include "support/sample_invoice.h"

namespace zova::statement {
namespace {

// Every test row is the same invoice; only hasXML varies, so the same row serves as saved and as
// missing.
Invoice row(bool hasXML) {
  return testing::sampleInvoice({.number = "0000123",
                                 .series = "C25TAA",
                                 .templateNo = "1",  // not searched
                                 .partner = "Công ty Điện lực",
                                 .partyTax = "0101234567",
                                 .currency = "VND",  // not searched
                                 .status = "Hóa đơn mới",
                                 .code = "00AB12",
                                 .hasXML = hasXML});
}

// Only the exact texts missing and saved narrow the list; any other value, including another case
// or a leading blank, keeps both.
TEST(StatementFilter, Availability) {
  struct Case {
    std::string availability;
    bool keepsSaved, keepsMissing;
  };
  const Case cases[] = {
      {"", true, true},        {"missing", false, true}, {"saved", true, false},
      {"MISSING", true, true}, {" saved", true, true},   {"all", true, true},
  };
  for (const Case& c : cases) {
    Input in;
    in.Availability = c.availability;
    StatementFilter filter(in);
    EXPECT_EQ(filter.keeps(row(true)), c.keepsSaved) << c.availability;
    EXPECT_EQ(filter.keeps(row(false)), c.keepsMissing) << c.availability;
  }
}

// The query is trimmed of blanks, including the no-break space, and lower-cased, and must then
// occur in the searched fields joined by single spaces. The cases imply the order number, series,
// code, tax, partner, status, so "lực hóa đơn" matches where the partner ends and the status
// begins.
TEST(StatementFilter, QueryIsTrimmedAndCaseBlind) {
  struct Case {
    std::string query;
    bool keeps;
  };
  const Case cases[] = {
      {"", true},
      {" \t\u00A0 ", true},  // only blanks: an empty query
      {"  ĐIỆN LỰC  ", true},
      {"công TY", true},
      {"0000123 c25taa", true},  // Number and Series joined by a space
      {"c25taa 00ab12 0101234567 công", true},
      {"lực hóa đơn", true},        // Partner then Status
      {"123c25", false},            // fields are joined with a space
      {"c25taa 0000123", false},    // wrong order
      {"vnd", false},               // currency is not searched
      {"dien luc", false},          // no accent folding
      {"0101234567  công", false},  // the query keeps its inner blanks
  };
  for (const Case& c : cases) {
    Input in;
    in.Query = c.query;
    StatementFilter filter(in);
    EXPECT_EQ(filter.keeps(row(false)), c.keeps) << "'" << c.query << "'";
  }
}

TEST(StatementFilter, BothFiltersMustPass) {
  Input in;
  in.Availability = "saved";
  in.Query = "điện";
  StatementFilter filter(in);
  EXPECT_TRUE(filter.keeps(row(true)));
  EXPECT_FALSE(filter.keeps(row(false)));
}

}  // namespace
}  // namespace zova::statement
