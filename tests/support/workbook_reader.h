// Opens a workbook with an independent reader (openpyxl under the system
// Python) and returns the facts the export tests check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace zova::testing {

struct CellFact {
  bool exists = false;  // the file holds this cell
  std::string type;     // openpyxl's data type: "s" text, "n" number
  std::optional<std::string> text;
  std::optional<double> number;
  bool styled = false;
  std::string numberFormat;
};

struct HeaderFact {
  bool bold = false;
  std::string fontColor;  // ARGB, e.g. "FFFFFFFF"
  std::string fillType;
  std::string fillColor;
};

struct ColumnWidthFact {
  int first = 0;
  int last = 0;
  double width = 0;
};

struct PaneFact {
  double xSplit = 0;
  double ySplit = 0;
  std::string topLeftCell;
  std::string activePane;
  std::string state;
};

struct WorkbookFacts {
  std::vector<std::string> sheets;
  int maxRow = 0;
  std::vector<std::vector<CellFact>> rows;  // 14 cells each, row 1 first
  std::vector<HeaderFact> header;
  std::vector<ColumnWidthFact> widths;
  std::string freeze;
  std::optional<PaneFact> pane;
  std::string autoFilter;

  // Cell by its 1-based row and its column letter.
  const CellFact& cell(int row, char column) const { return rows.at(row - 1).at(column - 'A'); }
};

Result<WorkbookFacts> readWorkbook(const std::string& bytes);
// Several workbooks in one run of the reader, in the given order.
Result<std::vector<WorkbookFacts>> readWorkbooks(const std::vector<std::string>& workbooks);

}  // namespace zova::testing
