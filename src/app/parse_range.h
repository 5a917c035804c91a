// The period and kind check of the list, export and sync commands.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/records.h"

namespace zova::app {

struct DateRange {
  std::chrono::sys_days from;  // first day, midnight UTC
  std::chrono::sys_days to;    // last day
};

// Reads From and To as YYYY-MM-DD calendar dates. Valid when both read,
// From is not after To, and Kind is empty, "purchase" or "sold"; otherwise
// fails with "Kỳ hoặc loại hóa đơn không hợp lệ.".
Result<DateRange> parseRange(const Input& in);

// A calendar date written exactly as YYYY-MM-DD, or nullopt.
std::optional<std::chrono::sys_days> parseDay(std::string_view text);

}  // namespace zova::app
