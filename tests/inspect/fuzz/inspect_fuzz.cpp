// libFuzzer target: inspects arbitrary bytes as an invoice's original file
// against the row that the seed documents match.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inspect/original_scan.h"
#include "support/invoice_fixture.h"

namespace {

zova::Invoice seedRow(bool sold) {
  zova::Invoice row = zova::testing::matchingRow();
  row.Kind = sold ? "sold" : "purchase";
  return row;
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
  return 0;
}
