/*
 * Turns raw invoice fields into statement cell values: dates are checked as real calendar days and
 * reordered to day/month/year, kind and availability become fixed labels, and amounts become
 * numbers only under the amount rule. The private helpers check digits and parse strict decimals,
 * and the public functions combine them without keeping state between calls.
 */
#include "export/statement_cells.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace zova::statement {
namespace {

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int digitsValue(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// True for YYYY-MM-DD naming a real calendar day.
bool isCalendarDate(std::string_view d) {
  // Length and dash positions are checked first, so the substr calls below always stay in range.
  // For example, "2025-3-05" fails here.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  std::string_view y = d.substr(0, 4), m = d.substr(5, 2), day = d.substr(8, 2);
  if (!allDigits(y) || !allDigits(m) || !allDigits(day)) return false;
  // year_month_day::ok rejects days the month lacks: "2025-02-29" gives false, while "2024-02-29"
  // passes. The digit groups hold at most four digits, so digitsValue cannot overflow.
  std::chrono::year_month_day ymd{std::chrono::year(digitsValue(y)),
                                  std::chrono::month(static_cast<unsigned>(digitsValue(m))),
                                  std::chrono::day(static_cast<unsigned>(digitsValue(day)))};
  return ymd.ok();
}

// Only decimal forms count as numbers: an optional sign, digits with an
// optional fraction, an optional exponent. Infinities, NaN and hexadecimal
// forms stay text (a spreadsheet cell cannot hold the first two).
std::optional<double> parseDecimal(std::string_view s) {
  std::string_view body = s;
  // from_chars takes a leading '-' but not '+', so one '+' is stripped here. A sign right after
  // it, as in "+-1", would otherwise parse, so it is refused.
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) return std::nullopt;
  }
  double value = 0;
  // The general format reads fixed and scientific forms but no "0x" prefix. The end check refuses
  // trailing text such as "12abc".
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // from_chars accepts "inf" and "nan", and this check turns them back into text.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string displayDate(std::string_view date) {
  if (!isCalendarDate(date)) return std::string(date);
  std::string out;
  out.reserve(10);
  // "2025-03-05" becomes "05" + "/" + "03" + "/" + "2025".
  out.append(date.substr(8, 2)).push_back('/');
  out.append(date.substr(5, 2)).push_back('/');
  out.append(date.substr(0, 4));
  return out;
}

const std::string& kindLabel(std::string_view kind) {
  static const std::string sold = "Bán ra";
  static const std::string purchase = "Mua vào";
  // Any kind other than exactly "sold", including an empty one, gets the purchase label. The
  // returned references are function statics, so they stay valid after the call.
  return kind == "sold" ? sold : purchase;
}

const std::string& originalLabel(bool hasXML) {
  static const std::string saved = "Đã lưu";
  static const std::string missing = "Còn thiếu";
  return hasXML ? saved : missing;
}

std::optional<double> amountNumber(std::string_view field) {
  if (field.empty()) return std::nullopt;
  constexpr std::string_view padding = "0-.";
  std::size_t first = field.find_first_not_of(padding);
  // Only the bytes between the first and last non-padding byte count. "-0001234.500" counts
  // "1234.5", which is 6 bytes. An all-padding field such as "0.00" counts 0 bytes and still goes
  // to parseDecimal.
  std::size_t significant = first == std::string_view::npos ? 0 : field.find_last_not_of(padding) - first + 1;
  if (significant >= 16) return std::nullopt;
  return parseDecimal(field);
}

}  // namespace zova::statement
