/*
 * Turns one record of the server's invoice list into an Invoice row. One lookup helper reads text
 * from the record and another from its raw_data object. Most fields are chosen by first among
 * candidates that put the raw_data member before the record's. statusName gives the wording of a
 * numeric portal status.
 */
#include "remote/invoice_record.h"

#include "remote/values.h"

namespace zova::remote {

std::string statusName(std::string_view code) {
  static constexpr std::string_view kNames[] = {
      "Hóa đơn mới", "Hóa đơn thay thế", "Hóa đơn điều chỉnh", "Đã bị thay thế", "Đã bị điều chỉnh", "Đã hủy",
  };
  // Example: "3" gives the third wording, while "7", "12" and "" come back unchanged.
  if (code.size() == 1 && code[0] >= '1' && code[0] <= '6') return std::string(kNames[code[0] - '1']);
  return std::string(code);
}

namespace {

std::string upperASCII(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

Invoice invoiceFromRecord(const json::Value& record, std::string_view kind, std::string_view dateMember) {
  // A missing or non-object raw_data is replaced by this empty object, so raw lookups always have
  // an object to search.
  static const json::Value kNoRaw = json::Value::object();
  const json::Value* rawMember = record.isObject() ? record.find("raw_data") : nullptr;
  const json::Value& raw = rawMember && rawMember->isObject() ? *rawMember : kNoRaw;
  // When the record is not an object, rec passes a null member.
  auto rec = [&](std::string_view name) { return str(record.isObject() ? record.find(name) : nullptr); };
  auto r = [&](std::string_view name) { return str(raw.find(name)); };
  bool sold = kind == "sold";

  Invoice inv;
  inv.ID = num(record.isObject() ? record.find("id") : nullptr);
  inv.Kind = std::string(kind);
  inv.Date = rec(dateMember);
  inv.Number = first({r("shdon"), rec("invoice_number")});
  inv.Series = first({r("khhdon"), rec("series")});
  inv.Template = first({r("khmshdon"), rec("template_code")});
  inv.Seller = first({r("nbmst"), rec("seller_vat")});
  inv.Buyer = first({r("nmmst"), rec("buyer_vat")});
  // Partner is the other party: the buyer for sold invoices and the seller otherwise, with
  // party_name as the last fallback.
  inv.Partner = sold ? first({r("nmten"), rec("buyer_name"), rec("party_name")})
                     : first({r("nbten"), rec("seller_name"), rec("party_name")});
  // PartyTax follows the same choice and reuses the tax codes already picked.
  inv.PartyTax = sold ? inv.Buyer : inv.Seller;
  inv.Currency = upperASCII(first({r("dvtte"), rec("currency_code")}));
  // Amounts are read only from raw_data, with no fallback on the record.
  inv.Before = amount(raw.find("tgtcthue"));
  inv.Tax = amount(raw.find("tgtthue"));
  inv.Total = amount(raw.find("tgtttbso"));
  // The record's own status text wins; only when it is empty is the portal code turned into
  // wording.
  inv.Status = rec("status");
  if (inv.Status.empty()) inv.Status = statusName(first({r("tthai"), rec("gdt_status")}));
  inv.Code = first({r("mhdon"), rec("invoice_code")});
  inv.Source = r("gdt_source");
  return inv;
}

}  // namespace zova::remote
