// The legacy multi-byte decoders against the WHATWG Encoding Standard's own
// index files (read from ZOVA_ENCODING_INDEXES) and against a table of
// malformed and boundary inputs (multi_byte_cases.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/unicode.h"
#include "inspect/charset.h"
#include "support/scratch.h"

namespace zova::inspect {
namespace {

// ZOVA_ENCODING_INDEXES is a build-time definition; the tests that read index files skip when this
// folder is absent.
const std::filesystem::path kIndexFolder = ZOVA_ENCODING_INDEXES;

// Placed first in a test body, so GTEST_SKIP returns from it before any index file is opened.
#define SKIP_WITHOUT_INDEXES()                                         \
  if (!std::filesystem::is_directory(kIndexFolder))                    \
  GTEST_SKIP() << "the WHATWG index files are not at " << kIndexFolder \
               << " (set the CMake variable ZOVA_ENCODING_INDEXES to their folder)"

// "pointer<TAB>code point<TAB>comment" lines of an index file.
std::map<std::uint32_t, char32_t> readIndex(const std::string& name) {
  // A file that fails to open yields an empty map, which callers assert against; pointers parse as
  // decimal and code points as hexadecimal, and a repeated pointer keeps its last line.
  std::map<std::uint32_t, char32_t> index;
  std::ifstream in(kIndexFolder / ("index-" + name + ".txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::uint32_t pointer = 0;
    std::string codePoint;
    fields >> pointer >> codePoint;
    index[pointer] = static_cast<char32_t>(std::stoul(codePoint, nullptr, 16));
  }
  return index;
}

// Builds the expected decoder output by encoding each code point with appendUTF8.
std::string utf8(std::initializer_list<char32_t> points) {
  std::string out;
  for (char32_t cp : points) appendUTF8(out, cp);
  return out;
}

// Keeps only the low byte of each value.
std::string bytesOf(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

// How one encoding writes the pointers of one index as bytes.
struct PointerForm {
  const char* encoding;
  const char* index;
  std::uint32_t pointerCount;  // the form reaches pointers 0 .. pointerCount - 1
  std::string (*bytes)(std::uint32_t pointer);
  // When false, an unmapped pointer is expected to give U+FFFD alone; when true, U+FFFD followed
  // by the trail byte if that byte is below 0x80.
  bool asciiTrailReadAgain;  // an unmapped pointer's ASCII trail byte is read again
  // When this returns a string, that string replaces the index lookup for the pointer.
  std::optional<std::string> (*special)(std::uint32_t pointer) = nullptr;  // not from the index
};

std::string twoBytes(unsigned lead, unsigned trail) { return bytesOf({lead, trail}); }

// Trails skip 0x7F: pointer 0 gives bytes 81 40, 62 gives 81 7E, 63 gives 81 80, and 190 starts
// the next lead with 82 40.
std::string gb18030Form(std::uint32_t p) {
  unsigned t = p % 190;
  return twoBytes(p / 190 + 0x81, t + (t < 0x3F ? 0x40 : 0x41));
}
// Trails run 0x40 to 0x7E for t below 63, then 0xA1 to 0xFE for t from 63 to 156: pointer 63 gives
// 81 A1 and 157 gives 82 40.
std::string big5Form(std::uint32_t p) {
  unsigned t = p % 157;
  return twoBytes(p / 157 + 0x81, t + (t < 0x3F ? 0x40 : 0x62));
}
std::string eucKRForm(std::uint32_t p) { return twoBytes(p / 190 + 0x81, p % 190 + 0x41); }
std::string eucJPForm(std::uint32_t p) { return twoBytes(p / 94 + 0xA1, p % 94 + 0xA1); }
std::string eucJP0212Form(std::uint32_t p) { return "\x8F" + eucJPForm(p); }
// Each pointer gets its own escape into the two-byte set, and this form expects U+FFFD alone for
// an unmapped pointer.
std::string iso2022JPForm(std::uint32_t p) { return "\x1B$B" + twoBytes(p / 94 + 0x21, p % 94 + 0x21); }
// Leads run 0x81 to 0x9F for l below 31 and from 0xE0 after, so pointer 31 × 188 = 5828 gives E0
// 40; trails skip 0x7F as in gb18030Form.
std::string shiftJISForm(std::uint32_t p) {
  unsigned l = p / 188, t = p % 188;
  return twoBytes(l + (l < 0x1F ? 0x81 : 0xC1), t + (t < 0x3F ? 0x40 : 0x41));
}

// Big5 pointers that stand for a letter with a combining mark.
std::optional<std::string> big5Pairs(std::uint32_t p) {
  switch (p) {
    case 1133: return utf8({0xCA, 0x304});
    case 1135: return utf8({0xCA, 0x30C});
    case 1164: return utf8({0xEA, 0x304});
    case 1166: return utf8({0xEA, 0x30C});
    default: return std::nullopt;
  }
}

// Shift_JIS's user-defined area, which maps onto private use.
std::optional<std::string> shiftJISUserDefined(std::uint32_t p) {
  // Pointer 8836 maps to U+E000 and 10715 to U+E000 + 1879, that is U+E757.
  if (p >= 8836 && p <= 10715) return utf8({0xE000 + (p - 8836)});
  return std::nullopt;
}

TEST(MultiByteDecoding, EveryPointerOfEachIndex) {
  SKIP_WITHOUT_INDEXES();
  // gbk is checked against the gb18030 index with the same two-byte form; pointerCount bounds each
  // loop, for example 126 × 190 = 23940 pointers.
  const PointerForm forms[] = {
      {"gb18030", "gb18030", 126 * 190, gb18030Form, true},
      {"gbk", "gb18030", 126 * 190, gb18030Form, true},
      {"big5", "big5", 126 * 157, big5Form, true, big5Pairs},
      {"euc-kr", "euc-kr", 126 * 190, eucKRForm, true},
      {"euc-jp", "jis0208", 94 * 94, eucJPForm, true},
      {"euc-jp", "jis0212", 94 * 94, eucJP0212Form, true},
      {"shift_jis", "jis0208", 60 * 188, shiftJISForm, true, shiftJISUserDefined},
      {"iso-2022-jp", "jis0208", 94 * 94, iso2022JPForm, false},
  };
  for (const PointerForm& form : forms) {
    const std::map<std::uint32_t, char32_t> index = readIndex(form.index);
    ASSERT_FALSE(index.empty()) << form.index;
    std::size_t mapped = 0, wrong = 0;
    for (std::uint32_t p = 0; p < form.pointerCount; ++p) {
      const std::string bytes = form.bytes(p);
      std::optional<std::string> want = form.special ? form.special(p) : std::nullopt;
      if (!want) {
        auto it = index.find(p);
        if (it != index.end()) {
          want = utf8({it->second});
          ++mapped;
        } else {
          auto trail = static_cast<unsigned char>(bytes.back());
          want = utf8({0xFFFD});
          if (form.asciiTrailReadAgain && trail < 0x80) want->push_back(static_cast<char>(trail));
        }
      }
      std::optional<std::string> got = decodeToUTF8(bytes, form.encoding);
      ASSERT_TRUE(got) << form.encoding;
      // ++wrong runs only when the texts differ, so it counts every mismatch while only the first
      // five are reported.
      if (*got != *want && ++wrong <= 5) {
        ADD_FAILURE() << form.encoding << " pointer " << p << " (index " << form.index << "): got " << *got << ", want "
                      << *want;
      }
    }
    EXPECT_EQ(wrong, 0u) << form.encoding << " over index " << form.index;
    // Every pointer of the index lies within the form's reach (jis0208's
    // pointers past 94 x 94 only through Shift_JIS).
    if (std::string(form.encoding) != "euc-jp" && std::string(form.encoding) != "iso-2022-jp") {
      EXPECT_EQ(mapped, index.size()) << form.encoding;
    }
  }
}

// The four bytes of a gb18030 four-byte pointer.
std::string fourBytes(std::uint32_t p) {
  // Pointer 0 gives 81 30 81 30, each step of 12600 raises the first byte, and 7457 gives 81 35 F4
  // 37.
  return bytesOf({p / 12600 + 0x81, p % 12600 / 1260 + 0x30, p % 1260 / 10 + 0x81, p % 10 + 0x30});
}

TEST(MultiByteDecoding, GB18030RangesAtTheirBoundaries) {
  SKIP_WITHOUT_INDEXES();
  const std::map<std::uint32_t, char32_t> ranges = readIndex("gb18030-ranges");
  ASSERT_GT(ranges.size(), 200u);
  std::optional<std::pair<std::uint32_t, char32_t>> previous;
  for (const auto& [pointer, codePoint] : ranges) {
    // A range's first pointer, and the last one of the range before it.
    std::vector<std::pair<std::uint32_t, char32_t>> checks = {{pointer, codePoint}};
    // pointer - 1 is expected to be the previous range's first code point plus its distance from
    // that range's first pointer; this check is skipped for the first range and for pointers from
    // 189000 on.
    if (previous && pointer < 189000) {
      checks.push_back({pointer - 1, previous->second + (pointer - 1 - previous->first)});
    }
    for (const auto& [p, want] : checks) {
      const char32_t expected = p == 7457 ? 0xE7C7 : want;  // the one pointer the ranges do not give
      for (const char* encoding : {"gb18030", "gbk"}) {
        EXPECT_EQ(decodeToUTF8(fourBytes(p), encoding), utf8({expected})) << encoding << " pointer " << p;
      }
    }
    previous = {pointer, codePoint};
  }
}

// One line of multi_byte_cases.txt.
struct Case {
  std::string encoding, bytes, want, what;
  int line;
};

// Only spaces are trimmed; an all-space field becomes empty.
std::string trimmed(const std::string& s) {
  auto first = s.find_first_not_of(' ');
  auto last = s.find_last_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

std::vector<Case> readCases() {
  std::vector<Case> cases;
  std::ifstream in(std::filesystem::path(ZOVA_INSPECT_TEST_DIR) / "multi_byte_cases.txt");
  std::string line;
  // number counts every line, comments and blanks included, so a message names the file's real
  // line.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // Split on '|' into encoding, hex bytes, expected hex code points and a description.
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(trimmed(field));
    EXPECT_EQ(fields.size(), 4u) << "multi_byte_cases.txt:" << number;
    if (fields.size() != 4) continue;
    Case c{fields[0], "", "", fields[3], number};
    std::istringstream bytes(fields[1]), points(fields[2]);
    for (std::string hex; bytes >> hex;) c.bytes.push_back(static_cast<char>(std::stoul(hex, nullptr, 16)));
    for (std::string hex; points >> hex;) {
      // A "-" stands for no code point, so a case can expect empty output.
      if (hex != "-") appendUTF8(c.want, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    }
    cases.push_back(c);
  }
  return cases;
}

TEST(MultiByteDecoding, MalformedAndBoundaryInputs) {
  const std::vector<Case> cases = readCases();
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // The optional result is compared with a plain string, so a case passes only when decoding
    // succeeds.
    EXPECT_EQ(decodeToUTF8(c.bytes, c.encoding), c.want)
        << c.encoding << ": " << c.what << " (multi_byte_cases.txt:" << c.line << ")";
  }
}

// Every label in encodings.json must map to its encoding's lowercased name, and more than 200
// labels must be seen, so a truncated list fails.
TEST(MultiByteDecoding, LabelsOfTheStandardList) {
  SKIP_WITHOUT_INDEXES();
  std::optional<std::string> text = zova::testing::readFile(kIndexFolder / "encodings.json");
  ASSERT_TRUE(text);
  auto list = json::parse(*text);
  ASSERT_TRUE(list) << "encodings.json does not parse";
  std::size_t labels = 0;
  for (const json::Value& group : list->items()) {
    for (const json::Value& encoding : group.find("encodings")->items()) {
      std::string name = encoding.find("name")->text();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const json::Value& label : encoding.find("labels")->items()) {
        EXPECT_EQ(encodingForLabel(label.text()), name) << label.text();
        ++labels;
      }
    }
  }
  EXPECT_GT(labels, 200u);
}

}  // namespace
}  // namespace zova::inspect
