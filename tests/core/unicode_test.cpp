// The core Unicode functions: the strict UTF-8 decoder and the encoder,
// simple case folding and lower-casing, each on hand-picked cases and against
// Python's UTF-8 decoder and Unicode data.
#include "core/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/host_program.h"

namespace zova {
namespace {

// An invalid byte in the results of decodeAll: U+DC00 plus the byte, as
// Python's "surrogateescape" writes it (no valid decoding is a surrogate).
constexpr char32_t bad(unsigned char b) { return 0xDC00 + b; }

// Every code point of `s`, an invalid byte as bad(byte).
std::u32string decodeAll(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    DecodedUTF8 d = decodeUTF8(s, i);
    if (d.length == 0) {
      out.push_back(bad(static_cast<unsigned char>(s[i])));
      ++i;
    } else {
      out.push_back(d.cp);
      i += d.length;
    }
  }
  return out;
}

// Lines of the output of one of the Python programs in python/.
std::vector<std::string> pythonLines(const std::string& name) {
  auto printed = testing::hostProgramOutput({"/usr/bin/python3", std::string(ZOVA_PYTHON_DIR) + "/" + name + ".py"});
  EXPECT_TRUE(printed.has_value()) << (printed ? "" : printed.error().text());
  std::vector<std::string> lines;
  if (!printed) return lines;
  std::string_view rest = *printed;
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    lines.emplace_back(rest.substr(0, end));
  }
  return lines;
}

TEST(UTF8, DecodesWellFormedAndRejectsTheRest) {
  struct Case {
    const char* what;
    std::string in;
    std::u32string out;
  };
  const Case cases[] = {
      {"ASCII and NUL", std::string("A\0", 2), {U'A', 0}},
      {"one byte, last", "\x7F", {0x7F}},
      {"two bytes, first", "\xC2\x80", {0x80}},
      {"two bytes, last", "\xDF\xBF", {0x7FF}},
      {"three bytes, first", "\xE0\xA0\x80", {0x800}},
      {"before the surrogates", "\xED\x9F\xBF", {0xD7FF}},
      {"after the surrogates", "\xEE\x80\x80", {0xE000}},
      {"three bytes, last", "\xEF\xBF\xBF", {0xFFFF}},
      {"four bytes, first", "\xF0\x90\x80\x80", {0x10000}},
      {"four bytes, last", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"Vietnamese", "Đơn ạ", {0x110, 0x1A1, U'n', U' ', 0x1EA1}},
      {"overlong two bytes", "\xC0\x80", {bad(0xC0), bad(0x80)}},
      {"overlong two bytes, last", "\xC1\xBF", {bad(0xC1), bad(0xBF)}},
      {"overlong three bytes", "\xE0\x80\xAF", {bad(0xE0), bad(0x80), bad(0xAF)}},
      {"overlong three bytes, last", "\xE0\x9F\xBF", {bad(0xE0), bad(0x9F), bad(0xBF)}},
      {"overlong four bytes", "\xF0\x80\x80\xAF", {bad(0xF0), bad(0x80), bad(0x80), bad(0xAF)}},
      {"overlong four bytes, last", "\xF0\x8F\xBF\xBF", {bad(0xF0), bad(0x8F), bad(0xBF), bad(0xBF)}},
      {"first surrogate", "\xED\xA0\x80", {bad(0xED), bad(0xA0), bad(0x80)}},
      {"last surrogate", "\xED\xBF\xBF", {bad(0xED), bad(0xBF), bad(0xBF)}},
      {"surrogate pair",
       "\xED\xA0\xBD\xED\xB2\xA9",
       {bad(0xED), bad(0xA0), bad(0xBD), bad(0xED), bad(0xB2), bad(0xA9)}},
      {"U+110000", "\xF4\x90\x80\x80", {bad(0xF4), bad(0x90), bad(0x80), bad(0x80)}},
      {"U+110080", "\xF4\x90\x82\x80", {bad(0xF4), bad(0x90), bad(0x82), bad(0x80)}},
      {"lead F5", "\xF5\x80\x80\x80", {bad(0xF5), bad(0x80), bad(0x80), bad(0x80)}},
      {"five bytes", "\xF8\x88\x80\x80\x80", {bad(0xF8), bad(0x88), bad(0x80), bad(0x80), bad(0x80)}},
      {"FE and FF", "\xFE\xFF", {bad(0xFE), bad(0xFF)}},
      {"cut two bytes", "\xC3", {bad(0xC3)}},
      {"cut three bytes", "\xE1\xBA", {bad(0xE1), bad(0xBA)}},
      {"cut four bytes", "\xF0\x9F\x98", {bad(0xF0), bad(0x9F), bad(0x98)}},
      {"cut, then ASCII", "\xE1\xBAx", {bad(0xE1), bad(0xBA), U'x'}},
      {"cut, then a whole one", "\xF0\x9F\x98\xE1\xBA\xA1", {bad(0xF0), bad(0x9F), bad(0x98), 0x1EA1}},
      {"lead, then a lead", "\xE1\xC3\xA1", {bad(0xE1), 0xE1}},
      {"stray continuation", "\x80", {bad(0x80)}},
      {"stray continuations",
       "a\x80\xBF"
       "b",
       {U'a', bad(0x80), bad(0xBF), U'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeAll(c.in), c.out) << c.what;
}

TEST(UTF8, DecodingStartsAtTheGivenByte) {
  const std::string s = "a\xC3\xA1\xE1\xBA";
  const std::size_t at[] = {0, 1, 2, 3, 4};
  const DecodedUTF8 want[] = {{U'a', 1}, {0xE1, 2}, {0, 0}, {0, 0}, {0, 0}};
  for (std::size_t k = 0; k < std::size(at); ++k) {
    DecodedUTF8 got = decodeUTF8(s, at[k]);
    EXPECT_EQ(got.length, want[k].length) << "at " << at[k];
    if (got.length != 0) {
      EXPECT_EQ(got.cp, want[k].cp) << "at " << at[k];
    }
  }
}

// Every two-byte text, and every lead byte from E0 before two or three bytes
// from a set of edge values, decoded here and by Python's strict decoder.
TEST(UTF8, AgreesWithPythonOnEdgeSequences) {
  const std::vector<std::string> lines = pythonLines("utf8_edges");
  ASSERT_GT(lines.size(), 150000u);
  int mismatches = 0;
  for (const std::string& line : lines) {
    std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    std::string bytes;
    for (std::size_t k = 0; k + 1 < space; k += 2)
      bytes.push_back(static_cast<char>(std::stoul(line.substr(k, 2), nullptr, 16)));
    std::u32string python;
    for (const char* p = line.c_str() + space; *p != '\0';) {
      char* end = nullptr;
      unsigned long cp = std::strtoul(p, &end, 16);
      if (end == p) break;
      python.push_back(static_cast<char32_t>(cp));
      p = end;
    }
    if (decodeAll(bytes) != python && ++mismatches <= 10) ADD_FAILURE() << "bytes " << line.substr(0, space);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(UTF8, EncodesAndDecodesEveryCodePoint) {
  struct Case {
    char32_t cp;
    std::string out;
  };
  const Case cases[] = {
      {U'$', "$"},
      {0x7FF, "\xDF\xBF"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x10348, "\xF0\x90\x8D\x88"},
      {0xD800, "\xEF\xBF\xBD"},  // surrogates and values past U+10FFFF become U+FFFD
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    appendUTF8(out, c.cp);
    EXPECT_EQ(out, "x" + c.out) << std::hex << static_cast<unsigned>(c.cp);
  }

  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    appendUTF8(s, cp);
    DecodedUTF8 d = decodeUTF8(s, 0);
    std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (s.size() != length || d.length != length || d.cp != cp) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp);
    }
  }
}

TEST(CaseMapping, AgreesWithPythonOnEveryCodePoint) {
  // Python's lower() and casefold() of each code point that changes, where the
  // result is one code point. U+0130 lower-cases to "i" and a combining dot
  // there, to "i" alone here; a longer folding is taken from lower().
  const std::vector<std::string> lines = pythonLines("case_mapping");
  std::unordered_map<char32_t, char32_t> lower, fold;
  for (const std::string& line : lines) {
    unsigned from = 0, to = 0;
    char kind = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%c %x %x", &kind, &from, &to), 3) << line;
    (kind == 'l' ? lower : fold)[from] = to;
  }
  ASSERT_GT(lower.size(), 1000u);
  ASSERT_GT(fold.size(), 1000u);
  lower[0x130] = U'i';

  struct Mapping {
    const char* name;
    char32_t (*map)(char32_t);
    const std::unordered_map<char32_t, char32_t>& python;
  };
  for (const Mapping& m : {Mapping{"lower", lowerCodePoint, lower}, Mapping{"fold", foldCodePoint, fold}}) {
    int mismatches = 0;
    for (char32_t cp = 0; cp < 0x110000 && mismatches < 10; ++cp) {
      auto it = m.python.find(cp);
      char32_t expected = it == m.python.end() ? cp : it->second;
      if (m.map(cp) != expected) {
        ++mismatches;
        ADD_FAILURE() << m.name << std::hex << " U+" << static_cast<unsigned>(cp) << " gives "
                      << static_cast<unsigned>(m.map(cp)) << ", expected " << static_cast<unsigned>(expected);
      }
    }
  }
}

TEST(CaseMapping, LowerCasesVietnameseAndOtherText) {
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
      {"İ", "i"},              // two bytes become one
      {"ǅ ǈ ǋ ǲ", "ǆ ǉ ǌ ǳ"},  // title-case letters
      {"Ａｚ 𐐀", "ａｚ 𐐨"},    // full-width and four-byte letters
      {"ß ŉ ẞ", "ß ŉ ß"},
      {"µ \u212A", "µ k"},  // the micro sign has no lower case; the Kelvin sign's is k
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lowerUnicode(c.in), c.out) << c.in;

  std::string out = "Đã: ";
  appendLower(out, "ĐÃ");
  EXPECT_EQ(out, "Đã: đã");  // appends, leaving what is there
}

TEST(CaseMapping, EqualFold) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"c25tab", "C25TAB", true},
      {"Nguyễn.An", "NGUYỄN.AN", true},
      {"Đơn", "đƠN", true},
      {"đặng", "ĐẶNG", true},
      {"k", "\u212A", true},  // Kelvin sign
      {"ſ", "s", true},       // long s
      {"µ", "μ", true},       // micro sign and Greek mu
      {"Σ", "ς", true},
      {"\u1E9E", "ß", true},
      {"ᏸ", "Ᏸ", true},            // Cherokee folds to its capitals
      {"straße", "STRASSE", false},  // no full folding
      {"ss", "ß", false},
      {"İ", "i", false},
      {"a", "ab", false},
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

// Bytes that are not valid UTF-8, each next to a text it must not be taken
// for: a lenient decoder reads the overlong forms as the letters they spell
// and "\xF4\x90\x82\x80" (U+110080) as the byte 0x80 standing alone.
TEST(CaseMapping, InvalidBytesMatchOnlyThemselvesAndAreNotLowerCased) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string other;
  };
  const Case cases[] = {
      {"overlong A, two bytes", "\xC1\x81", "a"},
      {"overlong A, three bytes", "\xE0\x81\x81", "A"},
      {"overlong A, four bytes", "\xF0\x80\x81\x81", "a"},
      {"overlong A and a", "\xC1\x81", "\xC1\xA1"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x81"},
      {"above U+10FFFF", "\xF4\x90\x82\x80", "\x80"},
      {"lead F5", "\xF5\x80\x80\x80", "\xF4\x80\x80\x80"},
      {"cut sequence", "\xE1\xBA", "\xE1\xBA\xA0"},
      {"cut sequences of Ạ and ạ", "\xE1\xBA", "\xE1\xBA\xA1"},
      {"Latin-1 Ã and ã", "\xC3", "\xE3"},
      {"stray continuation", "\x80", "\x81"},
      {"FF", "\xFF", "\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(equalFold(c.bytes, c.bytes)) << c.what;
    EXPECT_TRUE(equalFold("X" + c.bytes + "Đ", "x" + c.bytes + "đ")) << c.what;
    EXPECT_FALSE(equalFold(c.bytes, c.other)) << c.what;
    EXPECT_FALSE(equalFold(c.other, c.bytes)) << c.what;
    EXPECT_EQ(lowerUnicode("Ă" + c.bytes + "B"), "ă" + c.bytes + "b") << c.what;
  }
}

}  // namespace
}  // namespace zova
