// How one invoice field becomes a cell of the statement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zova::statement {

// "2025-03-05" → "05/03/2025". A date not in the year-month-day form (or not
// a real calendar day) is shown as it was given.
std::string displayDate(std::string_view date);

// "Bán ra" for "sold", "Mua vào" for anything else.
const std::string& kindLabel(std::string_view kind);

// "Đã lưu" when the original is stored, "Còn thiếu" when it is not.
const std::string& originalLabel(bool hasXML);

// The amount rule: the number an amount field is written as, or none when it
// stays text. A field becomes a number when it is not empty, fewer than 16
// bytes remain after trimming "0", "-" and "." from both ends, and the whole
// field reads as a finite decimal floating-point number.
std::optional<double> amountNumber(std::string_view field);

}  // namespace zova::statement
