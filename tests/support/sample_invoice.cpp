/*
 * Turns an InvoiceSpec into the archive's Invoice row, copying fields one for one. Two fields are
 * derived: an empty number becomes the id's decimal text, and an empty party tax is filled from
 * partyTaxOf.
 */
#include "support/sample_invoice.h"

namespace zova::testing {
namespace {

std::string partyTaxOf(const InvoiceSpec& spec) {
  if (!spec.partyTax.empty()) return spec.partyTax;
  // A sold invoice takes its buyer and any other kind takes its seller. For example, kind "sold"
  // with the default buyer gives "0309876543", while "purchase" gives "0101234567".
  return spec.kind == "sold" ? spec.buyer : spec.seller;
}

}  // namespace

Invoice sampleInvoice(const InvoiceSpec& spec) {
  return Invoice{.ID = spec.id,
                 .Kind = spec.kind,
                 .Date = spec.date,
                 .Number = spec.number.empty() ? std::to_string(spec.id) : spec.number,
                 .Series = spec.series,
                 .Template = spec.templateNo,
                 .Seller = spec.seller,
                 .Buyer = spec.buyer,
                 .Partner = spec.partner,
                 .PartyTax = partyTaxOf(spec),
                 .Currency = spec.currency,
                 .Before = spec.before,
                 .Tax = spec.tax,
                 .Total = spec.total,
                 .Status = spec.status,
                 .Code = spec.code,
                 .Source = spec.source,
                 .HasXML = spec.hasXML};
}

}  // namespace zova::testing
