// One invoice row, as the archive stores it, for the tests and benchmarks:
// every field holds a plausible value, and a caller names only the values
// its case depends on, e.g. sampleInvoice({.id = 5, .kind = "sold"}).
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"

namespace zova::testing {

// The fields of the row, in the order of Invoice's (designated initializers
// must keep it). Each has an initializer, so that g++ does not warn about
// the ones a designated initializer leaves out.
struct InvoiceSpec {
  std::int64_t id = 1;
  std::string kind = "purchase";
  std::string date = "2025-03-05";
  std::string number = "";  // empty: the id
  std::string series = "C25TAA";
  std::string templateNo = "1";
  std::string seller = "0101234567";
  std::string buyer = "0309876543";
  std::string partner = "Công ty TNHH Ánh Dương";
  std::string partyTax = "";  // empty: the buyer of a sold invoice, else the seller
  std::string currency = "VND";
  std::string before = "100000";
  std::string tax = "8000";
  std::string total = "108000";
  std::string status = "Hóa đơn mới";
  std::string code = "00A1B2C3";
  std::string source = "";
  bool hasXML = false;
};

Invoice sampleInvoice(const InvoiceSpec& spec = {});

}  // namespace zova::testing
