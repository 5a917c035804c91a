/*
 * Splits a date range into the month steps of the tax-portal pull. readDate strictly reads
 * YYYY-MM-DD text into a calendar date. monthSteps then walks from the first date to the last, one
 * month per pass. Each step's days are written back as YYYY-MM-DD and its month as MM/YYYY.
 */
#include "sync/months.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace zova::sync {
namespace {

using std::chrono::year_month_day;

std::optional<year_month_day> readDate(std::string_view text) {
  // Checking the length and both dashes first fixes the field offsets used below: four digits,
  // dash, two, dash, two.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto field = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, n);
    // A field must be read to its very end, so a month of "3a" stops early and is refused.
    if (ec != std::errc{} || end != text.data() + pos + len) return std::nullopt;
    return n;
  };
  auto y = field(0, 4), m = field(5, 2), d = field(8, 2);
  if (!y || !m || !d) return std::nullopt;
  year_month_day date{std::chrono::year{*y}, std::chrono::month(static_cast<unsigned>(*m)),
                      std::chrono::day(static_cast<unsigned>(*d))};
  // ok() turns away days the month lacks, such as 2025-02-30, and months 00 or 13.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string dayText(year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

std::string monthText(year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%04d", static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
  return buf;
}

}  // namespace

std::vector<MonthStep> monthSteps(std::string_view from, std::string_view to) {
  auto start = readDate(from);
  auto end = readDate(to);
  std::vector<MonthStep> steps;
  if (!start || !end) return steps;
  // For 2026-09-11..2026-11-15 the steps are 09-11..09-30, 10-01..10-31 and 11-01..11-15, and the
  // loop stops when start reaches 12-01.
  while (std::chrono::sys_days(*start) <= std::chrono::sys_days(*end)) {
    auto month = start->year() / start->month();
    year_month_day next = (month + std::chrono::months{1}) / std::chrono::day{1};
    year_month_day lastOfMonth{month / std::chrono::last};
    // Only the step that holds `to` is cut short. Every other step runs to its month's last day.
    year_month_day stepEnd = std::chrono::sys_days(lastOfMonth) > std::chrono::sys_days(*end) ? *end : lastOfMonth;
    steps.push_back({dayText(*start), dayText(stepEnd), monthText(*start)});
    start = next;
  }
  return steps;
}

}  // namespace zova::sync
