/*
 * Puts tax codes in comparison form, writing the kept characters straight into space reserved in
 * the output.
 */
#include "core/vat.h"

#include "core/text.h"

namespace zova {

void appendVat(std::string& out, std::string_view taxCode) {
  const std::string_view code = trimSpace(taxCode);
  const std::size_t start = out.size();
  out.resize(start + code.size());
  char* next = out.data() + start;
  for (char c : code) {
    if (c == '-') continue;
    *next++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // Drops the unused tail: " ab-12 " gives "AB12".
  out.resize(static_cast<std::size_t>(next - out.data()));
}

std::string vat(std::string_view taxCode) {
  std::string out;
  appendVat(out, taxCode);
  return out;
}

}  // namespace zova
