// libFuzzer target: inspects arbitrary bytes as an invoice's original file
// against the row that the seed documents match, and decodes the same bytes
// in each legacy multi-byte encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "inspect/charset.h"
#include "inspect/original_scan.h"
#include "support/invoice_fixture.h"

namespace {

zova::Invoice seedRow(bool sold) {
  zova::Invoice row = zova::testing::matchingRow();
  row.Kind = sold ? "sold" : "purchase";
  return row;
}

// Every byte sequence decodes, and into well-formed UTF-8.
void decodeInEachMultiByteEncoding(std::string_view bytes) {
  for (const char* label : {"gbk", "gb18030", "big5", "euc-jp", "iso-2022-jp", "shift_jis", "euc-kr"}) {
    std::optional<std::string> text = zova::inspect::decodeToUTF8(bytes, zova::inspect::encodingForLabel(label));
    if (!text) __builtin_trap();
    for (std::size_t i = 0; i < text->size();) {
      std::size_t length = zova::decodeUTF8(*text, i).length;
      if (length == 0) __builtin_trap();
      i += length;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zova::Invoice purchase = seedRow(false);
  static const zova::Invoice sold = seedRow(true);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The last byte's low bit picks the row kind, so both buyer rules are reached.
  const zova::Invoice& row = size > 0 && (data[size - 1] & 1) ? sold : purchase;
  zova::inspect::Scan scan = zova::inspect::scanOriginal(bytes, row);
  if (scan.verdict == zova::inspect::Verdict::Matched && scan.kind != "xml" && scan.kind != "zip") __builtin_trap();
  decodeInEachMultiByteEncoding(bytes);
  return 0;
}
