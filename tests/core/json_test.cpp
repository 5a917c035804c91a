/*
 * Tests for the JSON module: how appendString escapes text, how many leading bytes asIsLength
 * reports the literal keeps unchanged, and what parse, Value, find, Writer and readInt accept and
 * return. The asIsLength cases are checked against appendString's own output, so the two must
 * agree byte for byte. Number values keep their source text exactly, and write() sorts keys while
 * Writer keeps the order of calls.
 */
#include <gtest/gtest.h>

#include "core/json.h"

namespace zova::json {
namespace {

TEST(JsonWrite, EscapesMarkupSeparatorsAndInvalidUTF8) {
  struct Case {
    std::string in, want;
  };
  // Each invalid byte becomes U+FFFD in its raw three-byte form. The surrogate encoding ED A0 80
  // is three invalid bytes and so gives three replacements, while valid multi-byte text such as
  // "Hóa đơn" passes unchanged.
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", R"("x\u2028y\u2029z")"},
      {"ok\xFFgo", "\"ok\xEF\xBF\xBDgo\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut sequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"Hóa đơn", "\"Hóa đơn\""},
      {"q\"b\\\n\x01", R"("q\"b\\\n\u0001")"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWrite, AsIsLengthEndsAtTheFirstByteTheLiteralChanges) {
  struct Case {
    std::string text;
    std::size_t asIs;
  };
  // Worked example: "a<b" keeps 1 byte because '<' is escaped. "ok \xC3\xA1 then cut \xC3\"" keeps
  // 15: "ok " is 3, the valid two-byte á makes 5, " then cut " makes 15, then the lone C3 stops
  // it. Overlong, surrogate and past-U+10FFFF sequences stop at 0.
  const Case cases[] = {
      {"", 0},
      {"Công ty TNHH Ánh Dương 0101234567-001", 41},
      {"\x7F del and ~ tilde", 17},
      {"\xF0\x9F\x98\x80 four bytes", 15},
      {"\xE2\x80\xA7 next to the separators", 26},
      {"a<b", 1},
      {"ab>", 2},
      {"&b", 0},
      {"say \"hi\"", 4},
      {"back\\slash", 4},
      {"tab\there", 3},
      {std::string("nul\0here", 8), 3},
      {"line\xE2\x80\xA8sep", 4},
      {"para\xE2\x80\xA9sep", 4},
      {"stray\x80", 5},
      {"cut \xC3", 4},
      {"ok \xC3\xA1 then cut \xC3\"", 15},
      {"\xC0\xAF overlong", 0},
      {"\xED\xA0\x80 surrogate", 0},
      {"\xF4\x90\x80\x80 past U+10FFFF", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asIsLength(c.text), c.asIs) << c.text;
    // The literal holds those bytes unchanged, and the whole text only when
    // they are all of it.
    std::string written;
    appendString(written, c.text);
    // The literal opens with a quote followed by exactly the as-is prefix. It equals the quoted
    // text only when that prefix covers the whole text.
    EXPECT_TRUE(written.starts_with('"' + c.text.substr(0, c.asIs))) << c.text;
    EXPECT_EQ(written == '"' + c.text + '"', c.asIs == c.text.size()) << c.text;
  }
}

TEST(JsonWrite, AsIsLengthFindsTheChangedByteAtAnyPlaceInALongText) {
  // Long texts are looked at in blocks: the first byte the literal changes
  // is found wherever it falls, at a block's first or last byte included,
  // and the plain bytes nearest to the stoppers (space, tilde, DEL) pass.
  const std::string stoppers[] = {"\"",   "\\",          "<", ">", "&", "\t", "\x1f", std::string(1, '\0'),
                                  "\x80", "\xE2\x80\xA8"};
  const std::string plain = " ~\x7F!az09-/";
  for (const std::string& stopper : stoppers) {
    // These positions sit on both sides of multiples of 16, so each stopper lands at the first and
    // last byte of 16-byte runs; 100 falls several runs in.
    for (std::size_t at : {0, 1, 15, 16, 17, 31, 32, 47, 100}) {
      std::string text;
      while (text.size() < at) text += plain[text.size() % plain.size()];
      // The 40 trailing bytes keep the stopper away from the end, so a result equal to the text
      // size cannot pass by accident.
      text += stopper + std::string(40, 'x');
      EXPECT_EQ(asIsLength(text), at) << "stopper " << static_cast<int>(stopper[0]) << " at " << at;
      std::string written;
      appendString(written, text);
      EXPECT_TRUE(written.starts_with('"' + text.substr(0, at)) && written != '"' + text + '"')
          << "stopper " << static_cast<int>(stopper[0]) << " at " << at;
    }
  }
  // With no stopper anywhere, all 139 bytes pass: 100 ASCII letters, the six bytes of "Việt" with
  // its three-byte ệ, and 33 tildes.
  const std::string longPlain = std::string(100, 'a') + "Việt" + std::string(33, '~');
  EXPECT_EQ(asIsLength(longPlain), longPlain.size());
}

TEST(JsonWrite, EscapedTextReadsBack) {
  std::string in = "<tag> & \xE2\x80\xA8 Việt";
  std::string enc;
  appendString(enc, in);
  auto v = parse(enc);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text(), in);
}

TEST(JsonNumbers, KeepExactTextThroughRoundTrip) {
  // Leading zeros, a trailing zero after the point, exponents and a 30-digit integer all survive
  // as written.
  auto v = parse(R"({"b":12.50,"a":1e3,"c":123456789012345678901234567890,"d":[-0.0,1E-7]})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->find("b")->text(), "12.50");
  EXPECT_EQ(v->find("a")->text(), "1e3");
  EXPECT_EQ(v->find("c")->text(), "123456789012345678901234567890");
  // Written back compactly, keys in ascending byte order, digits untouched.
  EXPECT_EQ(write(*v), R"({"a":1e3,"b":12.50,"c":123456789012345678901234567890,"d":[-0.0,1E-7]})");
}

TEST(JsonParse, ReadsOnlyTheFirstValue) {
  struct Case {
    std::string in;
    bool ok;
  };
  // Trailing bytes after one complete value are ignored. Empty, blank and unterminated input,
  // non-JSON, and a leading-zero number all fail.
  const Case cases[] = {
      {R"({"a":1} trailing garbage)", true},
      {R"({"a":1}{"b":2})", true},
      {"  [1,2] ]", true},
      {"", false},
      {"   ", false},
      {R"({"a":1)", false},
      {"<html>", false},
      {R"({"a":01})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.in).has_value(), c.ok) << c.in;
}

TEST(JsonParse, DeepNestingFailsWithoutCrashing) {
  // The only expectation is that 200000 open brackets make parse report failure instead of
  // overflowing the stack.
  std::string deep(200000, '[');
  EXPECT_FALSE(parse(deep));
}

TEST(JsonParse, MemoryLimitRefusesOnlyTreesThatNeedMore) {
  // A thousand small members: about 72 bytes each as a tree, however short
  // their text; the same bytes as one long text take barely their size.
  std::string manyMembers = "{";
  for (int i = 0; i < 1000; ++i) manyMembers += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  manyMembers += "}";
  const std::string oneText = "[\"" + std::string(manyMembers.size(), 'x') + "\"]";
  struct Case {
    const std::string& in;
    std::size_t limit;
    bool ok;
  };
  // Worked numbers: 1000 members at about 72 bytes each need roughly 72000, so 200000 passes and
  // 60000 fails. The single text needs about its own size, so twice its size passes and half
  // fails.
  const Case cases[] = {
      {manyMembers, 200000, true},
      {manyMembers, 60000, false},
      {oneText, 2 * oneText.size(), true},
      {oneText, oneText.size() / 2, false},
  };
  for (const auto& c : cases) {
    auto limited = parse(c.in, c.limit);
    ASSERT_EQ(limited.has_value(), c.ok) << c.in.size() << " bytes within " << c.limit;
    if (c.ok) {
      // A parse that fits its limit must build the same tree as an unlimited parse.
      EXPECT_EQ(*limited, parse(c.in).value());
    }
  }
}

TEST(JsonValue, HoldsOneKindOfContentAtATime) {
  EXPECT_EQ(Value::number("12.50").type(), Type::Number);
  EXPECT_EQ(Value::number("12.50").text(), "12.50");
  EXPECT_TRUE(Value::number("12.50").items().empty());
  // A number and a string with the same text compare unequal, so equality includes the type.
  EXPECT_NE(Value::number("1"), Value::string("1"));
  EXPECT_EQ(Value::boolean(true).type(), Type::Bool);
  EXPECT_TRUE(Value::boolean(true).asBool());
  EXPECT_FALSE(Value::string("true").asBool());
  // text() on an array is empty, and items() on a number is empty.
  EXPECT_EQ(Value::array({Value::string("a")}).text(), "");
  EXPECT_TRUE(Value::array({}).members().empty());
  EXPECT_TRUE(Value().isNull());
}

TEST(JsonValue, FindPrefersExactThenCaseInsensitive) {
  auto v = parse(R"({"id":1,"ID":2,"Name":"x"})");
  ASSERT_TRUE(v);
  // An exact match wins even when another key matches by case earlier; "name" finds "Name" only
  // through the case-insensitive fallback.
  EXPECT_EQ(v->find("ID")->text(), "2");
  EXPECT_EQ(v->find("id")->text(), "1");
  EXPECT_EQ(v->find("name")->text(), "x");
  EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(JsonWriter, RecordsKeepFieldOrder) {
  Writer w;
  w.beginObject().key("z").integer(-5).key("a").beginArray().string("x").null().boolean(true).endArray().endObject();
  // Output follows the order of calls, unlike write(), which sorts keys.
  EXPECT_EQ(w.take(), R"({"z":-5,"a":["x",null,true]})");
}

TEST(JsonTypedRead, IntegersOnlyWithoutFractionOrExponent) {
  struct Case {
    std::string in;
    bool ok;
    std::int64_t want;
  };
  // null reads as 0 and succeeds. 9223372036854775808 is one past INT64_MAX and is refused, as are
  // fractions, exponents, strings and booleans.
  const Case cases[] = {
      {"5", true, 5},
      {"-7", true, -7},
      {"null", true, 0},
      {"5.0", false, 0},
      {"1e3", false, 0},
      {"\"5\"", false, 0},
      {"9223372036854775808", false, 0},
      {"true", false, 0},
  };
  for (const auto& c : cases) {
    auto v = parse(c.in);
    ASSERT_TRUE(v) << c.in;
    std::int64_t n = 0;
    EXPECT_EQ(readInt(*v, n, "ID").has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(n, c.want);
    }
  }
}

}  // namespace
}  // namespace zova::json

namespace zova::json {
namespace {

// Numbers beyond a double's range still keep their exact text.
TEST(JsonNumbers, TooLargeForADoubleKeepTheirText) {
  std::string huge(400, '9');
  // Mixes a 1e400 exponent, a negative 400-digit integer and 2.5E+999 with a string that only
  // looks like a number.
  auto v = parse(R"({"a":1e400,"s":"1e999 stays text","b":[-)" + huge + R"(,2.5E+999],"c":0})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->find("a")->text(), "1e400");
  EXPECT_EQ(v->find("s")->text(), "1e999 stays text");
  EXPECT_EQ(v->find("b")->items()[0].text(), "-" + huge);
  EXPECT_EQ(v->find("b")->items()[1].text(), "2.5E+999");
  EXPECT_EQ(v->find("c")->text(), "0");
  // Malformed numbers are still refused.
  EXPECT_FALSE(parse(R"({"a":1e400,"b":01})"));
  EXPECT_FALSE(parse(R"({"a":1e400,"b":1.})"));
}

}  // namespace
}  // namespace zova::json
