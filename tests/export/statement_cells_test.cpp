/*
 * Checks the helpers that fill statement cells: how an archive date is shown, the labels for an
 * invoice's kind and for whether its original is stored, and which amount texts become spreadsheet
 * numbers.
 */
#include "export/statement_cells.h"

#include <gtest/gtest.h>

namespace zova::statement {
namespace {

// Only a zero-padded year-month-day that is a real calendar day is reordered: 2024-02-29 is a leap
// day, while 2025-02-29 is not and passes through as given.
TEST(StatementCells, DateIsShownDayMonthYear) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"2025-03-05", "05/03/2025"},
      {"2024-02-29", "29/02/2024"},
      {"0001-01-01", "01/01/0001"},
      // Not a calendar day in year-month-day form: shown as given.
      {"2025-02-29", "2025-02-29"},
      {"2025-13-01", "2025-13-01"},
      {"2025-3-5", "2025-3-5"},
      {"05/03/2025", "05/03/2025"},
      {"2025-03-05T00:00:00", "2025-03-05T00:00:00"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(displayDate(c.in), c.out) << c.in;
}

// Only the exact text sold gets the sales label; empty text and Sold fall back to the purchase
// label.
TEST(StatementCells, KindAndOriginalLabels) {
  EXPECT_EQ(kindLabel("sold"), "Bán ra");
  EXPECT_EQ(kindLabel("purchase"), "Mua vào");
  EXPECT_EQ(kindLabel(""), "Mua vào");
  EXPECT_EQ(kindLabel("Sold"), "Mua vào");
  EXPECT_EQ(originalLabel(true), "Đã lưu");
  EXPECT_EQ(originalLabel(false), "Còn thiếu");
}

// A number is given only for a plain decimal, with optional sign and exponent, that is finite and
// has at most 15 bytes once the sign and leading zeros are dropped. For example,
// "-1234567890123.5" is 15 bytes without its minus and passes, while "1234567890.123456" is 17
// bytes and gives nullopt.
TEST(StatementCells, AmountRule) {
  struct Case {
    std::string field;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"12.5", 12.5},
      {"-0.5", -0.5},
      {"0", 0.0},
      {"+7", 7.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"000000000000000000000001", 1.0},       // padding does not count
      {"123456789012345", 123456789012345.0},  // 15 significant bytes
      {"-1234567890123.5", -1234567890123.5},  // 15 after trimming "-"
      {"1234567890123456", std::nullopt},      // 16 significant bytes
      {"1234567890.123456", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {"1,5", std::nullopt},
      {"12 ", std::nullopt},
      {"1e999", std::nullopt},  // out of range
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"0x1A", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(amountNumber(c.field), c.number) << c.field;
}

}  // namespace
}  // namespace zova::statement
