/*
 * Checks lowerUnicode on UTF-8 text and lowerCodePoint on single code points: letters of
 * Vietnamese and other scripts are lowered, bytes that are not valid UTF-8 are copied unchanged,
 * and every code point is compared with Python 3's lower-casing.
 */
#include "export/unicode_lower.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_map>

namespace zova::statement {
namespace {

// Mappings are one character to one: the final Σ becomes σ like the others, İ becomes plain i, ß
// and ŉ stay as they are, and ẞ lowers to ß.
TEST(UnicodeLower, VietnameseAndOtherText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ĐIỆN LỰC Hà Nội", "điện lực hà nội"},
      {"CỬA HÀNG ỨNG DỤNG", "cửa hàng ứng dụng"},
      {"ẮẰẲẴẶ ẤẦẨẪẬ ƠỚỜỞỠỢ ƯỨỪỬỮỰ ỲÝỶỸỴ", "ắằẳẵặ ấầẩẫậ ơớờởỡợ ưứừửữự ỳýỷỹỵ"},
      {"ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚĂĨŨ", "àáâãèéêìíòóôõùúăĩũ"},
      {"MST 0101234567-001 ABC", "mst 0101234567-001 abc"},
      {"ΣΊΣΥΦΟΣ Москва", "σίσυφοσ москва"},
      {"İ", "i"},            // two bytes become one
      {"ǅ ǈ ǋ ǲ", "ǆ ǉ ǌ ǳ"},  // title-case letters
      {"Ａｚ 𐐀", "ａｚ 𐐨"},      // full-width and four-byte letters
      {"ß ŉ ẞ", "ß ŉ ß"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lowerUnicode(c.in), c.out) << c.in;
}

// Each bad sequence passes through byte for byte, while the letters around it are still lowered.
TEST(UnicodeLower, InvalidBytesAreKept) {
  const std::string cases[] = {
      std::string("A\xFF" "B"),          // stray byte
      std::string("\xC3"),               // cut-off sequence
      std::string("\xC0\x80"),           // overlong NUL
      std::string("\xED\xA0\x80"),       // surrogate
      std::string("\xF4\x90\x80\x80"),   // above U+10FFFF
  };
  const std::string expected[] = {
      std::string("a\xFF" "b"), std::string("\xC3"), std::string("\xC0\x80"),
      std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lowerUnicode(cases[i]), expected[i]);
}

// Every code point against Python's lower-casing (one-character results;
// U+0130 lower-cases to "i" followed by a dot there, to "i" alone here).
TEST(UnicodeLower, AgreesWithPythonOnEveryCodePoint) {
  // Python writes a hex pair for each code point whose lower case is one different character; this
  // needs /usr/bin/python3.
  FILE* pipe = ::popen(
      "/usr/bin/python3 -c \""
      "import sys\n"
      "for cp in range(0x110000):\n"
      "    l = chr(cp).lower()\n"
      "    if len(l) == 1 and ord(l) != cp: sys.stdout.write('%x %x\\n' % (cp, ord(l)))\n"
      "\"",
      "r");
  ASSERT_NE(pipe, nullptr);
  std::unordered_map<char32_t, char32_t> python;
  unsigned from = 0, to = 0;
  while (std::fscanf(pipe, "%x %x", &from, &to) == 2) python[from] = to;
  ASSERT_EQ(::pclose(pipe), 0);
  // Guards against a run that printed little or nothing yet exited with 0.
  ASSERT_GT(python.size(), 1000u);
  python[0x130] = U'i';

  int mismatches = 0;
  // Code points absent from the map must lower to themselves; the loop stops after 10 mismatches
  // to keep the report short.
  for (char32_t cp = 0; cp < 0x110000 && mismatches < 10; ++cp) {
    auto it = python.find(cp);
    char32_t expected = it == python.end() ? cp : it->second;
    if (lowerCodePoint(cp) != expected) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp) << " gives "
                    << static_cast<unsigned>(lowerCodePoint(cp)) << ", expected "
                    << static_cast<unsigned>(expected);
    }
  }
}

}  // namespace
}  // namespace zova::statement
