/*
 * Checks that trimSpace strips ASCII and multi-byte Unicode white space from both ends while
 * keeping inner spaces and non-space letters.
 */
#include <gtest/gtest.h>

#include "core/text.h"

namespace zova {
namespace {

TEST(TrimSpace, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},
      {"\xE3\x80\x80", ""},
      {"Đơn", "Đơn"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace zova
