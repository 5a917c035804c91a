#include "core/vat.h"

#include "core/text.h"

namespace zova {

std::string vat(std::string_view taxCode) {
  std::string out;
  for (char c : trimSpace(taxCode)) {
    if (c == '-') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

}  // namespace zova
