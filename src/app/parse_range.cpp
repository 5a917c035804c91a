/*
 * Checks a command's period and kind. Each date must be exactly YYYY-MM-DD and a real calendar
 * day, and the range must not run backwards.
 */
#include "app/parse_range.h"

#include <optional>
#include <string>

#include "app/messages.h"

namespace zova::app {
namespace {

// The value of `count` decimal digits at `text[at]`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // There is no bounds check here: parseDay first makes sure the text is exactly 10 characters
  // long.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::sys_days> parseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int year = digits(text, 0, 4);
  int month = digits(text, 5, 2);
  int day = digits(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // Rejects days the month lacks. 2023-02-29 reads as digits but fails here, while 2024-02-29
  // passes; month 00 also fails.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

Result<DateRange> parseRange(const Input& in) {
  auto from = parseDay(in.From);
  auto to = parseDay(in.To);
  bool kindOk = in.Kind.empty() || in.Kind == "purchase" || in.Kind == "sold";
  // From equal to To is accepted as a one-day range. Every failure gives the same message.
  if (!from || !to || *from > *to || !kindOk) return fail(std::string(kBadRange));
  return DateRange{*from, *to};
}

}  // namespace zova::app
