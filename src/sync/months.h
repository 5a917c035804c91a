// The tax-portal pull goes month by month: the range split at month ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zova::sync {

// One step of the pull: days as YYYY-MM-DD, and the month as MM/YYYY.
struct MonthStep {
  std::string first;
  std::string last;
  std::string month;

  bool operator==(const MonthStep&) const = default;
};

// The steps covering from..to (both YYYY-MM-DD, from not after to): the first
// starts on `from` itself, each later one on the first of its month, the
// last ends on `to`. Empty when a date does not read or from is after to.
std::vector<MonthStep> monthSteps(std::string_view from, std::string_view to);

}  // namespace zova::sync
