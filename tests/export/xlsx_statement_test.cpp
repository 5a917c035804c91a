// The statement workbook as an independent reader (openpyxl) sees it.
#include "export/xlsx_statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "support/sample_invoice.h"
#include "support/workbook_reader.h"

namespace zova::statement {
namespace {

using ::testing::ElementsAre;
using zova::testing::CellFact;
using zova::testing::WorkbookFacts;

// Exports invoices with exportXLSX and checks the workbook through facts that a separate reader
// collects: the sheet name, the header texts and styles, the column widths, the frozen pane, the
// filter range, and each cell's type and value. sampleRow builds one fully filled invoice, and the
// tests then change it field by field. exportAndRead turns a list of invoices into facts, and
// expectText checks that one cell is a string with the given text. cell() counts rows from 1 and
// rows[] from 0, so rows[1] is sheet row 2, the first invoice.
Invoice sampleRow(std::string number, bool hasXML) {
  return testing::sampleInvoice({.id = 1,
                                 .kind = "purchase",
                                 .date = "2025-03-05",
                                 .number = std::move(number),
                                 .series = "C25TAA",
                                 .templateNo = "1",
                                 .partner = "Công ty TNHH Ánh Dương",
                                 .partyTax = "0101234567",
                                 .currency = "VND",
                                 .before = "100000",
                                 .tax = "8000",
                                 .total = "108000",
                                 .status = "Hóa đơn mới",
                                 .code = "00A1B2C3",
                                 .hasXML = hasXML});
}

// Records a non-fatal failure with the exporter's or reader's error text, and returns empty facts
// in either case.
WorkbookFacts exportAndRead(const std::vector<Invoice>& rows, const Input& in = {}) {
  auto bytes = exportXLSX(rows, in);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().text());
  if (!bytes) return {};
  auto facts = testing::readWorkbook(*bytes);
  EXPECT_TRUE(facts.has_value()) << (facts ? "" : facts.error().text());
  return facts ? *facts : WorkbookFacts{};
}

std::vector<std::string> textsOfColumn(const WorkbookFacts& f, char column) {
  std::vector<std::string> out;
  // Starts at row 2 to skip the header. A cell with no text reads as "?", so a missing cell
  // differs from an empty one in the comparison.
  for (int row = 2; row <= f.maxRow; ++row) out.push_back(f.cell(row, column).text.value_or("?"));
  return out;
}

void expectText(const CellFact& c, const std::string& text) {
  EXPECT_TRUE(c.exists);
  // Type "s" is a string cell, so texts such as "0042" cannot have been turned into numbers.
  EXPECT_EQ(c.type, "s");
  EXPECT_EQ(c.text, text);
}

TEST(XlsxStatement, SheetHeaderStyleAndLayout) {
  auto f = exportAndRead({sampleRow("1", true), sampleRow("2", false), sampleRow("3", true)});

  EXPECT_THAT(f.sheets, ElementsAre("Bảng kê"));
  // Three invoices plus the header row give four rows.
  EXPECT_EQ(f.maxRow, 4);
  const char* headers[] = {"Ngày lập",    "Loại",        "Mẫu số",     "Ký hiệu",   "Số hóa đơn", "Mã CQT",
                           "MST đối tác", "Tên đối tác", "Trạng thái", "Chưa thuế", "Tiền thuế",  "Tổng thanh toán",
                           "Loại tiền",   "XML trên máy"};
  ASSERT_EQ(f.header.size(), 14u);
  for (int col = 0; col < 14; ++col) {
    SCOPED_TRACE(headers[col]);
    // rows[0] holds the header cells' texts, while header holds the styles of the same cells.
    expectText(f.rows[0][col], headers[col]);
    EXPECT_TRUE(f.header[col].bold);
    EXPECT_EQ(f.header[col].fontColor, "FFFFFFFF");
    EXPECT_EQ(f.header[col].fillType, "solid");
    EXPECT_EQ(f.header[col].fillColor, "FF164C53");
  }
  // Only the header carries a style; amounts keep the general format.
  for (int row = 2; row <= 4; ++row) {
    for (const CellFact& c : f.rows[row - 1]) {
      EXPECT_FALSE(c.styled);
      EXPECT_EQ(c.numberFormat, "General");
    }
  }

  // Three width ranges cover all 14 columns: A–G at 17, H (the partner name) at 45, and I–N at 20.
  ASSERT_EQ(f.widths.size(), 3u);
  EXPECT_EQ(f.widths[0].first, 1);
  EXPECT_EQ(f.widths[0].last, 7);
  EXPECT_EQ(f.widths[0].width, 17);
  EXPECT_EQ(f.widths[1].first, 8);
  EXPECT_EQ(f.widths[1].last, 8);
  EXPECT_EQ(f.widths[1].width, 45);
  EXPECT_EQ(f.widths[2].first, 9);
  EXPECT_EQ(f.widths[2].last, 14);
  EXPECT_EQ(f.widths[2].width, 20);

  // Freezing at A2 with ySplit 1 and no xSplit keeps only the first row in view while scrolling.
  EXPECT_EQ(f.freeze, "A2");
  ASSERT_TRUE(f.pane.has_value());
  EXPECT_EQ(f.pane->xSplit, 0);
  EXPECT_EQ(f.pane->ySplit, 1);
  EXPECT_EQ(f.pane->topLeftCell, "A2");
  EXPECT_EQ(f.pane->activePane, "bottomLeft");
  EXPECT_EQ(f.pane->state, "frozen");
  // The filter spans A to N, the fourteenth column, and ends at the last invoice row, here row 4.
  EXPECT_EQ(f.autoFilter, "A1:N4");
}

TEST(XlsxStatement, EmptyListGivesTheHeaderRowOnly) {
  auto f = exportAndRead({});
  EXPECT_THAT(f.sheets, ElementsAre("Bảng kê"));
  // With no invoices the sheet still has its header, and the filter and the freeze cover just that
  // row.
  EXPECT_EQ(f.maxRow, 1);
  expectText(f.cell(1, 'N'), "XML trên máy");
  EXPECT_EQ(f.autoFilter, "A1:N1");
  EXPECT_EQ(f.freeze, "A2");
}

TEST(XlsxStatement, CellsFollowTheColumnTableAndKeepLeadingZeros) {
  // Leading zeros in Number, Series and Code must survive, which needs string cells.
  Invoice sold = sampleRow("0000123", true);
  sold.Kind = "sold";
  sold.Date = "2025-12-31";
  sold.Template = "01GTKT0";
  sold.Series = "0K25TAB";
  sold.Code = "0012AB";
  sold.PartyTax = "0312345678-001";
  sold.Currency = "USD";
  Invoice purchase = sampleRow("0042", false);
  purchase.Date = "2025-03-05";
  // Kind is still set so that column B has a label to show; every other field stays empty.
  Invoice bare;  // every field empty
  bare.Kind = "purchase";

  auto f = exportAndRead({sold, purchase, bare});
  ASSERT_EQ(f.maxRow, 4);

  const std::vector<std::string> soldRow = {"31/12/2025", "Bán ra",         "01GTKT0",    "0K25TAB",  "0000123",
                                            "0012AB",     "0312345678-001", sold.Partner, sold.Status};
  for (std::size_t col = 0; col < soldRow.size(); ++col) {
    SCOPED_TRACE(col);
    expectText(f.rows[1][col], soldRow[col]);
  }
  expectText(f.cell(2, 'M'), "USD");
  // Column N shows "Đã lưu" for an invoice with XML, and the rows below show "Còn thiếu" for those
  // without.
  expectText(f.cell(2, 'N'), "Đã lưu");

  // The date's three parts are reversed: 2025-03-05 becomes 05/03/2025.
  expectText(f.cell(3, 'A'), "05/03/2025");
  expectText(f.cell(3, 'B'), "Mua vào");
  expectText(f.cell(3, 'E'), "0042");
  expectText(f.cell(3, 'N'), "Còn thiếu");

  // A row of empty fields still has all fourteen cells; the empty ones are
  // empty texts, amounts included.
  for (char col = 'A'; col <= 'N'; ++col) {
    SCOPED_TRACE(col);
    EXPECT_TRUE(f.cell(4, col).exists);
    EXPECT_EQ(f.cell(4, col).type, "s");
  }
  // Every column except B and N is checked here, including the amount columns J–L. An empty amount
  // becomes an empty string cell, not zero.
  for (char col : std::string("ACDEFGHIJKLM")) {
    SCOPED_TRACE(col);
    EXPECT_EQ(f.cell(4, col).text, "");
  }
  expectText(f.cell(4, 'B'), "Mua vào");
  expectText(f.cell(4, 'N'), "Còn thiếu");
}

TEST(XlsxStatement, AmountsBecomeNumbersOnlyWhenShortAndNumeric) {
  // A field is written as a number only when it parses as a plain decimal of at most 15
  // significant characters; otherwise its exact text is kept.
  struct Case {
    std::string field;
    std::optional<double> number;  // none: stays the same text
  };
  // Leading and trailing zeros do not count. "000123.4500" trims to "123.45", five characters, and
  // becomes 123.45. "1234567890123450000" trims to 15 digits and becomes a number.
  // "-99999999999999.9" keeps 16 digits and stays text. Commas, spaces, hex, inf and nan all stay
  // text.
  const std::vector<Case> cases = {
      {"12.5", 12.5},
      {"-0.5", -0.5},
      {"108000", 108000},
      {"000123.4500", 123.45},
      {"123456789012345", 123456789012345.0},          // 15 significant characters
      {"1234567890123456", std::nullopt},              // 16 digits stay text
      {"-99999999999999.9", std::nullopt},             // 16 after trimming
      {"1234567890123450000", 1234567890123450000.0},  // trailing zeros are trimmed
      {"12,5", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {" 12", std::nullopt},
  };
  std::vector<Invoice> rows;
  // Each case fills Before, Tax and Total alike, so columns J, K and L must agree; case i lands on
  // sheet row i + 2.
  for (const Case& c : cases) {
    Invoice inv = sampleRow("1", false);
    inv.Before = c.field;
    inv.Tax = c.field;
    inv.Total = c.field;
    rows.push_back(inv);
  }
  auto f = exportAndRead(rows);
  ASSERT_EQ(f.maxRow, static_cast<int>(cases.size()) + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (char col : {'J', 'K', 'L'}) {
      SCOPED_TRACE(cases[i].field + " in column " + col);
      const CellFact& cell = f.cell(static_cast<int>(i) + 2, col);
      if (cases[i].number) {
        EXPECT_EQ(cell.type, "n");
        // An exact double comparison: the stored value must read back as the same double the case
        // names.
        EXPECT_EQ(cell.number, *cases[i].number);
      } else {
        expectText(cell, cases[i].field);
      }
    }
  }
}

TEST(XlsxStatement, FiltersChooseTheExportedRows) {
  // Three invoices: a and c have XML and b does not. Their partners, b's status and c's series
  // differ, so a query can single out each one.
  Invoice a = sampleRow("A1", true);
  a.Partner = "Công ty Điện lực Hà Nội";
  Invoice b = sampleRow("B2", false);
  b.Partner = "CỬA HÀNG ỨNG DỤNG";
  b.Status = "Đã điều chỉnh";
  Invoice c = sampleRow("C3", true);
  c.Partner = "Nhà sách";
  c.Series = "K24TXY";
  const std::vector<Invoice> rows = {a, b, c};

  struct Case {
    std::string availability;
    std::string query;
    std::vector<std::string> numbers;
    std::string autoFilter;
  };
  // Availability "missing" keeps rows without XML and "saved" keeps those with it; any other
  // value, "Saved" included, keeps all rows. The query is trimmed and matched without regard to
  // case, Vietnamese letters included. The expected results require the query to match as one
  // piece against the fields' text, where Partner comes before Status and Number before Series, so
  // the same words in another order find nothing. The filter range shrinks with the rows kept: one
  // row gives A1:N2.
  const std::vector<Case> cases = {
      {"", "", {"A1", "B2", "C3"}, "A1:N4"},
      {"missing", "", {"B2"}, "A1:N2"},
      {"saved", "", {"A1", "C3"}, "A1:N3"},
      {"Saved", "", {"A1", "B2", "C3"}, "A1:N4"},  // names are exact
      {"everything", "", {"A1", "B2", "C3"}, "A1:N4"},
      {"", "  ĐIỆN LỰC  ", {"A1"}, "A1:N2"},
      {"", "ứng dụng đã", {"B2"}, "A1:N2"},  // across Partner and Status
      {"", "C3 K24", {"C3"}, "A1:N2"},       // Number then Series
      {"", "k24txy c3", {}, "A1:N1"},        // the fields in the wrong order
      {"saved", "cửa hàng", {}, "A1:N1"},
  };
  // All workbooks are exported first and read back in one call, and the facts come back in case
  // order.
  std::vector<std::string> workbooks;
  for (const Case& c : cases) {
    Input in;
    in.Availability = c.availability;
    in.Query = c.query;
    auto bytes = exportXLSX(rows, in);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
    workbooks.push_back(std::move(*bytes));
  }
  auto facts = testing::readWorkbooks(workbooks);
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("availability '" + cases[i].availability + "', query '" + cases[i].query + "'");
    EXPECT_EQ(textsOfColumn((*facts)[i], 'E'), cases[i].numbers);
    EXPECT_EQ((*facts)[i].autoFilter, cases[i].autoFilter);
  }
}

// The writer prints numbers with the C library, which follows the locale's
// decimal separator: a program whose locale writes "12,5" must still store
// 12.5. Runs where such a locale is installed.
TEST(XlsxStatement, AmountsKeepTheirDecimalPointUnderACommaLocale) {
  // The locale name is copied because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* comma = nullptr;
  // The names are tried in order, POSIX ones first and then Windows ones; the first name the C
  // library accepts is used.
  for (const char* name : {"de_DE.UTF-8", "de_DE", "German", "French_France.1252"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
  char printed[16];
  // Printed under the comma locale so the check below can show that the switch took effect.
  std::snprintf(printed, sizeof printed, "%.1f", 12.5);
  Invoice inv = sampleRow("1", false);
  inv.Before = "12.5";
  auto bytes = exportXLSX({inv}, Input{});
  // Restored before any ASSERT can return, so a failure does not leave later tests in the comma
  // locale.
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_EQ(std::string(printed), "12,5") << comma;  // the locale did take effect
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  auto f = testing::readWorkbook(*bytes);
  ASSERT_TRUE(f.has_value()) << f.error().text();
  EXPECT_EQ(f->cell(2, 'J').type, "n");
  EXPECT_EQ(f->cell(2, 'J').number, 12.5);
}

TEST(XlsxStatement, WriterErrorStopsTheExport) {
  Invoice inv = sampleRow("1", false);
  // 40,000 characters goes past the cell limit. The first row is valid, so the second row's error
  // alone must make the whole export fail with no bytes.
  inv.Partner = std::string(40000, 'x');  // beyond a cell's 32767 characters
  auto bytes = exportXLSX({sampleRow("0", true), inv}, Input{});
  ASSERT_FALSE(bytes.has_value());
  // The writer's own text comes back unchanged.
  EXPECT_EQ(bytes.error().text(), "String exceeds Excel's limit of 32,767 characters.");
}

TEST(XlsxStatement, FileNameAndContentType) {
  Input in;
  in.From = "2025-01-01";
  in.To = "2025-03-31";
  // The name is "bang-ke-" followed by From, a hyphen, To and ".xlsx".
  EXPECT_EQ(statementFileName(in), "bang-ke-2025-01-01-2025-03-31.xlsx");
  EXPECT_EQ(kStatementContentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

}  // namespace
}  // namespace zova::statement
