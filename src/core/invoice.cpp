#include "core/records.h"
#include "core/vat.h"

namespace zova {

std::string Invoice::identity() const {
  std::string out;
  out.reserve(Kind.size() + Date.size() + Seller.size() + Buyer.size() + Template.size() + Series.size() +
              Number.size() + 6);
  out += Kind;
  out += '|';
  out += Date;
  out += '|';
  out += vat(Seller);
  out += '|';
  out += vat(Buyer);
  out += '|';
  out += Template;
  out += '|';
  out += Series;
  out += '|';
  out += Number;
  return out;
}

}  // namespace zova
