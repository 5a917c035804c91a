/*
 * Tests three functions. encodingForLabel maps charset labels to canonical encoding names,
 * ignoring surrounding blanks and case, and gives an empty name for labels it does not know.
 * decodeToUTF8 converts bytes in a named encoding to UTF-8 and gives nullopt for an encoding it
 * has no decoder for. declaredEncoding reads the encoding named in an XML declaration only when
 * that declaration starts the text, optionally after a UTF-8 byte order mark.
 */
#include <gtest/gtest.h>

#include <string>

#include "inspect/charset.h"
#include "inspect/xml_reader.h"

namespace zova::inspect {
namespace {

TEST(Charset, LabelsNameTheirEncoding) {
  struct {
    const char* label;
    const char* encoding;
  } table[] = {
      {"latin1", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {" ISO-8859-1\t", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"UTF8", "utf-8"},
      {"unicode-1-1-utf-8", "utf-8"},
      {"cp1258", "windows-1258"},
      {"Windows-1258", "windows-1258"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"gb2312", "gbk"},
      {"ms932", "shift_jis"},
      {"ks_c_5601-1987", "euc-kr"},
      {"utf-16", "utf-16le"},
      {"hz-gb-2312", "replacement"},
      {"koi8-ru", "koi8-u"},
      {"logical", "iso-8859-8-i"},
      {"x-user-defined", "x-user-defined"},
      {"tcvn", ""},
      {"viscii", ""},
      {"utf-32", ""},
      {"latin-1", ""},
      {"", ""},
      {"windows-1258x", ""},
  };
  // The label is quoted in the failure message, so leading and trailing blanks stay visible.
  for (const auto& t : table) EXPECT_EQ(encodingForLabel(t.label), t.encoding) << "'" << t.label << "'";
}

TEST(Charset, DecodesToUTF8) {
  struct {
    const char* encoding;
    std::string bytes;
    std::string want;  // "" with decodable=false: no decoder
    bool decodable = true;
  } table[] = {
      // windows-1258 keeps combining marks apart, as the bytes have them.
      {"windows-1258", "\xD0\xF5n Ga\xF2o \xEC", "Đơn Ga\u0323o \u0301"},
      {"windows-1258", "\x81\xFE", "\u0081\u20AB"},
      {"windows-1252", "\x80\x81\xE9", "\u20AC\u0081é"},
      {"iso-8859-3", "\xA5", "\uFFFD"},
      {"koi8-u", "\xAE", "\u045E"},
      {"x-user-defined", "a\x80", "a\uF780"},
      {"utf-16le", std::string("a\0\x10\x01", 4), "aĐ"},
      {"utf-16be", std::string("\xD8\x3D\xDE\x00\xD8\x00", 6), "\U0001F600\uFFFD"},
      {"shift_jis", "\x93\xfa\x96\x7b", "日本"},
      {"gbk", "\xd6\xd0\xce\xc4\xff", "中文\uFFFD"},
      {"euc-kr", "\xc7\xd1", "한"},
      {"replacement", "abc", "", false},
  };
  for (const auto& t : table) {
    std::optional<std::string> got = decodeToUTF8(t.bytes, t.encoding);
    // Only a decodable encoding may give a value, and its text is compared only when present.
    ASSERT_EQ(got.has_value(), t.decodable) << t.encoding;
    if (got) {
      EXPECT_EQ(*got, t.want) << t.encoding;
    }
  }
}

TEST(Charset, DeclaredEncoding) {
  EXPECT_EQ(declaredEncoding("<?xml version='1.0' encoding = \"cp1258\" ?><a/>"), "cp1258");
  EXPECT_EQ(declaredEncoding("\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?>"), "utf-8");
  // An encoding attribute on an element does not count; only the declaration's own does.
  EXPECT_EQ(declaredEncoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), std::nullopt);
  EXPECT_EQ(declaredEncoding("<a/>"), std::nullopt);
  // A blank before "<?xml" means there is no declaration at the start, so nothing is found.
  EXPECT_EQ(declaredEncoding(" <?xml version=\"1.0\" encoding=\"cp1258\"?>"), std::nullopt);
}

}  // namespace
}  // namespace zova::inspect
