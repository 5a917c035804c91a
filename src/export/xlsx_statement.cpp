/*
 * Builds the statement spreadsheet in memory. It writes a bold, filled header row, then one row
 * per invoice the filter keeps, then sets column widths, freezes the header and puts an autofilter
 * over the used range. Every workbook call returns a Status, and the first failure ends the export
 * and is passed back through fail.
 */
#include "export/xlsx_statement.h"

#include <array>
#include <cstdint>

#include "export/memory_workbook.h"
#include "export/statement_cells.h"
#include "export/statement_filter.h"

namespace zova::statement {
namespace {

const std::string kSheetName = "Bảng kê";

const std::array<std::string, 14> kHeaders = {
    "Ngày lập",    "Loại",       "Mẫu số",    "Ký hiệu",   "Số hóa đơn",      "Mã CQT",    "MST đối tác",
    "Tên đối tác", "Trạng thái", "Chưa thuế", "Tiền thuế", "Tổng thanh toán", "Loại tiền", "XML trên máy"};
// The 14 headers give columns 0 to 13. The header loop and the autofilter use this as the
// inclusive last column.
constexpr std::uint16_t kLastColumn = kHeaders.size() - 1;

constexpr CellStyle kHeaderStyle{.bold = true, .fontColor = 0xFFFFFF, .solidFill = 0x164C53};

struct ColumnWidth {
  std::uint16_t first;
  std::uint16_t last;
  double width;
};
// The column ranges are inclusive. Columns 0–6 (date through partner tax code) are 17 wide, column
// 7 (partner name) is 45, and columns 8–13 are 20.
constexpr std::array<ColumnWidth, 3> kWidths = {{{0, 6, 17}, {7, 7, 45}, {8, 13, 20}}};

// An amount becomes a number when the amount rule allows, else text.
Status writeAmount(MemoryWorkbook& book, std::uint32_t row, std::uint16_t col, const std::string& field) {
  if (auto number = amountNumber(field)) return book.writeNumber(row, col, *number);
  return book.writeText(row, col, field);
}

Status writeInvoiceRow(MemoryWorkbook& book, std::uint32_t row, const Invoice& inv) {
  // These fill columns 2–8 in header order: template, series, number, code, partner tax code,
  // partner and status.
  const std::array<const std::string*, 7> textsCtoI = {&inv.Template, &inv.Series,  &inv.Number, &inv.Code,
                                                       &inv.PartyTax, &inv.Partner, &inv.Status};
  if (auto ok = book.writeText(row, 0, displayDate(inv.Date)); !ok) return ok;
  if (auto ok = book.writeText(row, 1, kindLabel(inv.Kind)); !ok) return ok;
  std::uint16_t col = 2;
  for (const std::string* text : textsCtoI) {
    if (auto ok = book.writeText(row, col++, *text); !ok) return ok;
  }
  // col is 9 here after the seven texts. The amounts land in columns 9–11, the currency in 12 and
  // the availability label in 13, matching kHeaders.
  for (const std::string* amount : {&inv.Before, &inv.Tax, &inv.Total}) {
    if (auto ok = writeAmount(book, row, col++, *amount); !ok) return ok;
  }
  if (auto ok = book.writeText(row, col++, inv.Currency); !ok) return ok;
  return book.writeText(row, col, originalLabel(inv.HasXML));
}

Status writeHeader(MemoryWorkbook& book) {
  auto style = book.addStyle(kHeaderStyle);
  if (!style) return fail(style.error());
  for (std::uint16_t col = 0; col <= kLastColumn; ++col) {
    if (auto ok = book.writeText(0, col, kHeaders[col], *style); !ok) return ok;
  }
  return {};
}

Status formatSheet(MemoryWorkbook& book, std::uint32_t lastRow) {
  for (const ColumnWidth& w : kWidths) {
    if (auto ok = book.setColumnWidth(w.first, w.last, w.width); !ok) return ok;
  }
  book.freezeTopRows(1);
  // When no row is kept, lastRow is 0 and the autofilter covers only the header row.
  return book.setAutoFilter(0, 0, lastRow, kLastColumn);
}

}  // namespace

Result<std::string> exportXLSX(const std::vector<Invoice>& rows, const Input& in) {
  auto book = MemoryWorkbook::create(kSheetName);
  if (!book) return fail(book.error());
  if (auto ok = writeHeader(*book); !ok) return fail(ok.error());

  StatementFilter filter(in);
  // lastRow is raised before each write, so the first kept invoice lands on row 1. After the loop
  // it is the last written row, which formatSheet needs for the filter range.
  std::uint32_t lastRow = 0;  // zero-based; row 0 is the header
  for (const Invoice& inv : rows) {
    if (!filter.keeps(inv)) continue;
    ++lastRow;
    if (auto ok = writeInvoiceRow(*book, lastRow, inv); !ok) return fail(ok.error());
  }

  if (auto ok = formatSheet(*book, lastRow); !ok) return fail(ok.error());
  return book->finish();
}

// From and To are joined as given. From "2025-01-01" and To "2025-01-31" give
// "bang-ke-2025-01-01-2025-01-31.xlsx".
std::string statementFileName(const Input& in) { return "bang-ke-" + in.From + "-" + in.To + ".xlsx"; }

}  // namespace zova::statement
