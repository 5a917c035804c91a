// The "export" command in-process, through dispatch: the chosen account's
// archived rows become the named statement download.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/invoice_fixture.h"
#include "support/sample_invoice.h"
#include "support/workbook_reader.h"

namespace zova::testing {
namespace {

// Each test gets its own AppFixture, so the rows SetUp stores are the whole archive the export
// reads. They are purchase 5, dated 2025-03-01 and stored with an original, and sale 6, numbered 7
// and dated 2025-02-01, stored without one.
class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    f.remember(sampleIdentity());
    saved = matchingRow();  // a purchase dated 2025-03-01
    saved.ID = 5;
    f.storeRows("kho-12", "purchase", "2025-03-01", "2025-03-31", {saved});
    // Only invoice 5 gets an original, so it is the one row the saved filter keeps and the one
    // marked as saved in column N.
    f.storeOriginal("kho-12", saved, invoiceDocument(InvoiceDoc{}));
    // HasXML: the archive works this out from its originals, and has none.
    Invoice sold = sampleInvoice({.id = 6, .kind = "sold", .date = "2025-02-01", .number = "7", .hasXML = true});
    f.storeRows("kho-12", "sold", "2025-02-01", "2025-02-28", {sold});
  }

  // The default period runs from January to March, covering both stored periods; Kind stays unset,
  // and with it the first case below lists both kinds.
  Input exportInput(std::string availability, std::string from = "2025-01-01", std::string to = "2025-03-31") {
    Input in;
    in.Account = "kho-12";
    in.From = std::move(from);
    in.To = std::move(to);
    in.Availability = std::move(availability);
    return in;
  }

  // Reads the fixture's latest response, so it gives a meaningful value only after f.call.
  std::string header(const std::string& name) { return std::string(f.response.headers.get(name)); }

  AppFixture f;
  Invoice saved;
};

// Gathers one column's texts from row 2 to maxRow, skipping the header row; a cell without text
// shows as "?", so a number or an empty cell fails the comparison. For maxRow 3 the result has two
// entries.
std::vector<std::string> textsOfColumn(const WorkbookFacts& facts, char column) {
  std::vector<std::string> out;
  for (int row = 2; row <= facts.maxRow; ++row) out.push_back(facts.cell(row, column).text.value_or("?"));
  return out;
}

TEST_F(ExportCommand, AnswersTheFilteredStatementAsANamedDownload) {
  struct Case {
    std::string availability;
    std::string from;
    std::string to;
    std::string fileName;
    std::vector<std::string> numbers;  // column E, in the archive's order
    std::vector<std::string> kinds;    // column B
    std::vector<std::string> stored;   // column N
    std::string autoFilter;
  };
  // The filter range follows the row count: two invoices give A1:N3, one gives A1:N2, and none
  // gives the header-only A1:N1.
  const std::vector<Case> cases = {
      {"",
       "2025-01-01",
       "2025-03-31",
       "bang-ke-2025-01-01-2025-03-31.xlsx",
       {saved.Number, "7"},
       {"Mua vào", "Bán ra"},
       {"Đã lưu", "Còn thiếu"},
       "A1:N3"},
      {"saved",
       "2025-01-01",
       "2025-03-31",
       "bang-ke-2025-01-01-2025-03-31.xlsx",
       {saved.Number},
       {"Mua vào"},
       {"Đã lưu"},
       "A1:N2"},
      {"missing",
       "2025-01-01",
       "2025-03-31",
       "bang-ke-2025-01-01-2025-03-31.xlsx",
       {"7"},
       {"Bán ra"},
       {"Còn thiếu"},
       "A1:N2"},
      // A filter that keeps nothing still gives the header-only statement.
      {"missing", "2025-03-01", "2025-03-01", "bang-ke-2025-03-01-2025-03-01.xlsx", {}, {}, {}, "A1:N1"},
  };
  // Every body is kept and read in one readWorkbooks call after the loop, so the reader runs once
  // for all cases.
  std::vector<std::string> workbooks;
  for (const Case& c : cases) {
    SCOPED_TRACE("availability '" + c.availability + "', " + c.from + ".." + c.to);
    auto answer = f.call("export", exportInput(c.availability, c.from, c.to));
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    // The call returns no value of its own; the workbook travels only in f.response.
    EXPECT_FALSE(answer->has_value());  // the download is the whole answer
    EXPECT_EQ(f.response.status, 200);
    EXPECT_EQ(header("Content-Disposition"), "attachment; filename=\"" + c.fileName + "\"");
    EXPECT_EQ(header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    ASSERT_GE(f.response.body.size(), 4u);
    // Every xlsx is a zip, and a zip's local file header begins with these four bytes.
    EXPECT_EQ(f.response.body.substr(0, 4), std::string("PK\x03\x04", 4));
    workbooks.push_back(f.response.body);
  }
  auto facts = readWorkbooks(workbooks);
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("availability '" + cases[i].availability + "', " + cases[i].from + ".." + cases[i].to);
    // maxRow counts the header row too, so it is one more than the number of listed invoices.
    EXPECT_EQ((*facts)[i].maxRow, static_cast<int>(cases[i].numbers.size()) + 1);
    EXPECT_EQ(textsOfColumn((*facts)[i], 'E'), cases[i].numbers);
    EXPECT_EQ(textsOfColumn((*facts)[i], 'B'), cases[i].kinds);
    EXPECT_EQ(textsOfColumn((*facts)[i], 'N'), cases[i].stored);
    EXPECT_EQ((*facts)[i].autoFilter, cases[i].autoFilter);
  }
}

// With Kind set to sold the March purchase drops out, leaving only the sale numbered 7.
TEST_F(ExportCommand, KindNarrowsTheListing) {
  Input in = exportInput("");
  in.Kind = "sold";
  auto answer = f.call("export", in);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  auto facts = readWorkbook(f.response.body);
  ASSERT_TRUE(facts.has_value()) << facts.error().text();
  EXPECT_EQ(textsOfColumn(*facts, 'E'), std::vector<std::string>{"7"});
}

}  // namespace
}  // namespace zova::testing
