// A one-sheet XLSX workbook built in memory and handed back as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"

namespace zova::statement {

// Cell formatting the statement asks for. Colours are 0xRRGGBB.
struct CellStyle {
  bool bold = false;
  std::uint32_t fontColor = 0;
  std::uint32_t solidFill = 0;
};

// Rows and columns count from 0 (row 0 is row 1, column 0 is column A).
// Every failure carries the workbook writer's own error text. Once a call has
// failed the workbook should be dropped; it is released with the object.
class MemoryWorkbook {
 public:
  using StyleId = std::size_t;

  // A workbook whose only sheet has the given name.
  static Result<MemoryWorkbook> create(const std::string& sheetName);

  MemoryWorkbook(MemoryWorkbook&&) noexcept;
  MemoryWorkbook& operator=(MemoryWorkbook&&) noexcept;
  ~MemoryWorkbook();

  Result<StyleId> addStyle(const CellStyle& style);

  // A text cell; the empty text gives an empty text cell, not a missing one.
  Status writeText(std::uint32_t row, std::uint16_t col, const std::string& text,
                   std::optional<StyleId> style = std::nullopt);
  // A number cell in the general format.
  Status writeNumber(std::uint32_t row, std::uint16_t col, double value);

  // `width` is the value stored in the file (the spreadsheet's column-width
  // unit), not the width with the writer's own padding added.
  Status setColumnWidth(std::uint16_t firstCol, std::uint16_t lastCol, double width);
  // Freezes the sheet below the first `rows` rows; no columns are frozen.
  void freezeTopRows(std::uint32_t rows);
  Status setAutoFilter(std::uint32_t firstRow, std::uint16_t firstCol, std::uint32_t lastRow, std::uint16_t lastCol);

  // Assembles the workbook and returns its bytes. The workbook is closed
  // afterwards, whatever the outcome.
  Result<std::string> finish();

 private:
  struct State;
  explicit MemoryWorkbook(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace zova::statement
