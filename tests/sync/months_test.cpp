/*
 * Checks that monthSteps cuts an inclusive date range into one step per calendar month, each
 * holding that month's first and last covered day plus an "MM/YYYY" label. One table-driven test
 * covers partial months, single days, the 2024 leap February and bad input. A second checks a full
 * year.
 */
#include "sync/months.h"

#include <gtest/gtest.h>

namespace zova::sync {
namespace {

struct MonthCase {
  const char* from;
  const char* to;
  std::vector<MonthStep> steps;
};

TEST(MonthSteps, SplitsTheRangeAtMonthEnds) {
  // The last two rows expect no steps: one for a reversed range and one for a start date,
  // 2025-02-30, that does not exist.
  const MonthCase cases[] = {
      {"2025-01-15",
       "2025-03-10",
       {{"2025-01-15", "2025-01-31", "01/2025"},
        {"2025-02-01", "2025-02-28", "02/2025"},
        {"2025-03-01", "2025-03-10", "03/2025"}}},
      {"2024-12-20", "2025-01-05", {{"2024-12-20", "2024-12-31", "12/2024"}, {"2025-01-01", "2025-01-05", "01/2025"}}},
      {"2025-04-07", "2025-04-07", {{"2025-04-07", "2025-04-07", "04/2025"}}},
      {"2024-02-01", "2024-02-29", {{"2024-02-01", "2024-02-29", "02/2024"}}},
      {"2024-01-31",
       "2024-03-01",
       {{"2024-01-31", "2024-01-31", "01/2024"},
        {"2024-02-01", "2024-02-29", "02/2024"},
        {"2024-03-01", "2024-03-01", "03/2024"}}},
      {"2025-03-10", "2025-01-15", {}},
      {"2025-02-30", "2025-03-01", {}},
  };
  for (const auto& c : cases) {
    // The streamed range names the failing row.
    EXPECT_EQ(monthSteps(c.from, c.to), c.steps) << c.from << ".." << c.to;
  }
}

TEST(MonthSteps, CoversAWholeYearInTwelveSteps) {
  auto steps = monthSteps("2023-01-01", "2023-12-31");
  ASSERT_EQ(steps.size(), 12u);
  // The twelfth step runs from Dec 1 to the range's own end, Dec 31.
  EXPECT_EQ(steps[11], (MonthStep{"2023-12-01", "2023-12-31", "12/2023"}));
}

}  // namespace
}  // namespace zova::sync
