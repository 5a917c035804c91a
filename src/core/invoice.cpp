/*
 * Joins an invoice's identity fields into one '|'-separated text, with seller and buyer appended
 * through appendVat. keys.cpp hashes this text to key original files.
 */
#include "core/records.h"
#include "core/vat.h"

namespace zova {

std::string identityText(const IdentityFields& f) {
  std::string out;
  // The +6 reserves room for the six separators.
  out.reserve(f.Kind.size() + f.Date.size() + f.Seller.size() + f.Buyer.size() + f.Template.size() + f.Series.size() +
              f.Number.size() + 6);
  out += f.Kind;
  out += '|';
  out += f.Date;
  out += '|';
  appendVat(out, f.Seller);
  out += '|';
  appendVat(out, f.Buyer);
  out += '|';
  out += f.Template;
  out += '|';
  out += f.Series;
  out += '|';
  out += f.Number;
  return out;
}

std::string Invoice::identity() const { return identityText({Kind, Date, Seller, Buyer, Template, Series, Number}); }

}  // namespace zova
