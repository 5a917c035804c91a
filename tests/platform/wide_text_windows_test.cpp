/*
 * Checks that wideText and utf8Text convert sample strings into each other exactly. Invalid input
 * in either direction becomes the replacement character U+FFFD.
 */
#include "platform/wide_text.h"

#include <gtest/gtest.h>

namespace zova::platform {
namespace {

TEST(WideText, ConvertsBetweenUtf8AndUtf16) {
  const struct {
    const char* what;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\Temp\\a.xlsx", L"C:\\Temp\\a.xlsx"},
      {"Vietnamese", "Hóa Đơn", L"H\u00f3a \u0110\u01a1n"},
      {"outside the basic plane", "\xF0\x9F\x93\x84", L"\xD83D\xDCC4"},
      {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    // Each case is checked both ways. A four-byte UTF-8 sequence becomes a surrogate pair, and the
    // NUL case shows that the length, not a terminator, bounds the text.
    EXPECT_EQ(wideText(c.utf8), c.wide) << c.what;
    EXPECT_EQ(utf8Text(c.wide), c.utf8) << c.what;
  }
}

TEST(WideText, ReplacesWhatCannotBeConverted) {
  EXPECT_EQ(wideText("a\xFF"
                     "b"),
            L"a\uFFFDb");
  EXPECT_EQ(wideText("\xC3"), L"\uFFFD");  // cut off in the middle
  EXPECT_EQ(utf8Text(std::wstring(L"a\xD800"
                                  L"b")),
            "a\xEF\xBF\xBD"
            "b");  // a lone surrogate
}

}  // namespace
}  // namespace zova::platform
