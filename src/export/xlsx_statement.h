// The XLSX statement of the listed invoices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace zova::statement {

// The statement workbook of `rows` (as the archive listed them, in that
// order) after the availability and text filters of `in`: one sheet
// "Bảng kê", a styled header row and one row per kept invoice. Returns the
// workbook's bytes, or the workbook writer's error. Nothing is written to
// disk and no workbook outlives the call.
Result<std::string> exportXLSX(const std::vector<Invoice>& rows, const Input& in);

// "bang-ke-" + From + "-" + To + ".xlsx".
std::string statementFileName(const Input& in);

inline constexpr std::string_view kStatementContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

}  // namespace zova::statement
