#include <gtest/gtest.h>

#include "core/error.h"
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

TEST(ErrorClass, WrappedErrorKeepsItsClass) {
  static const ErrorClass offline{"offline"};
  static const ErrorClass other{"other"};
  Error inner("Không kết nối được", &offline);
  Error outer = Error::wrap("tải tệp: Không kết nối được", inner);
  EXPECT_TRUE(outer.is(offline));
  EXPECT_FALSE(outer.is(other));
  EXPECT_EQ(outer.cause()->text(), "Không kết nối được");
  EXPECT_FALSE(Error("x").is(offline));
}

}  // namespace
}  // namespace zova
