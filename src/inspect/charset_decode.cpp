// Decoders of the WHATWG encodings into UTF-8: tables for the single-byte
// family, the UTF-16 pair and x-user-defined by hand, and the legacy
// multi-byte encodings through their own decoders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "inspect/charset.h"
#include "inspect/multi_byte_decoders.h"
#include "inspect/single_byte_tables.h"

namespace zova::inspect {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Searches the single-byte tables by encoding name, one by one. A null result is not an error: it
// tells decodeToUTF8 to try the other decoders.
const SingleByteTable* singleByteTable(std::string_view encoding) {
  // iso-8859-8-i differs from iso-8859-8 only in how text direction is shown.
  if (encoding == "iso-8859-8-i") encoding = "iso-8859-8";
  for (std::size_t i = 0; i < kSingleByteTableCount; ++i) {
    if (kSingleByteTables[i].encoding == encoding) return &kSingleByteTables[i];
  }
  return nullptr;
}

std::string decodeSingleByte(std::string_view bytes, const SingleByteTable& table) {
  std::string out;
  // Each byte of 0x80 or above can grow to two or three UTF-8 bytes, so this size is only a
  // starting guess.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // The table holds only the upper half of the byte range, indexed by the byte minus 0x80. For
      // example, byte 0xA0 reads upper[0x20].
      appendUTF8(out, table.upper[b - 0x80]);
    }
  }
  return out;
}

std::string decodeUserDefined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    // Maps bytes 0x80–0xFF onto U+F780–U+F7FF, so 0x80 gives U+F780 and 0xFF gives U+F7FF.
    appendUTF8(out, b < 0x80 ? b : 0xF780u + (b - 0x80u));
  }
  return out;
}

std::string decodeUTF16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unitAt = [&](std::size_t i) -> std::uint32_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    // For the bytes 0x3D 0xD8, little-endian gives 0xD83D and big-endian gives 0x3DD8.
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    std::uint32_t unit = unitAt(i);
    i += 2;
    // A high surrogate is paired only with a low one right after it. Otherwise it becomes U+FFFD,
    // and the unit after it is read again as a new unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      std::uint32_t low = unitAt(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        // For the units 0xD83D and 0xDE00, this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    appendUTF8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  if (i < bytes.size()) appendUTF8(out, kReplacement);  // odd trailing byte
  return out;
}

using MultiByteDecoder = std::string (*)(std::string_view);

MultiByteDecoder multiByteDecoder(std::string_view encoding) {
  if (encoding == "gbk" || encoding == "gb18030") return decodeGB18030;
  if (encoding == "big5") return decodeBig5;
  if (encoding == "euc-jp") return decodeEUCJP;
  if (encoding == "iso-2022-jp") return decodeISO2022JP;
  if (encoding == "shift_jis") return decodeShiftJIS;
  if (encoding == "euc-kr") return decodeEUCKR;
  return nullptr;
}

}  // namespace

std::optional<std::string> decodeToUTF8(std::string_view bytes, std::string_view encoding) {
  // UTF-8 input is copied exactly as it is.
  if (encoding == "utf-8") return std::string(bytes);
  if (const SingleByteTable* table = singleByteTable(encoding)) return decodeSingleByte(bytes, *table);
  if (encoding == "x-user-defined") return decodeUserDefined(bytes);
  if (encoding == "utf-16be") return decodeUTF16(bytes, true);
  if (encoding == "utf-16le") return decodeUTF16(bytes, false);
  // gbk and gb18030 share one decoder.
  if (MultiByteDecoder decode = multiByteDecoder(encoding)) return decode(bytes);
  return std::nullopt;  // "replacement" and anything unknown
}

}  // namespace zova::inspect
