// The tax-code comparison form used wherever tax codes are compared or joined.
#pragma once

#include <string>
#include <string_view>

namespace zova {

// Trims white space at both ends, drops every "-", upper-cases ASCII letters.
std::string vat(std::string_view taxCode);

// The same form appended to `out`, with no text of its own in between.
void appendVat(std::string& out, std::string_view taxCode);

}  // namespace zova
