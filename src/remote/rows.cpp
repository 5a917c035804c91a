// The invoice list query: every record of one account, kind and date range,
// read in pages of 150 after the last id received, each checked against the
// request before it becomes a row.
#include <string>
#include <vector>

#include "core/vat.h"
#include "remote/invoice_record.h"
#include "remote/remote.h"
#include "remote/values.h"

namespace zova::remote {
namespace {

// This is the limit of each search_read. A page shorter than this ends the loop in rows, so a last
// page of exactly 150 records costs one more request.
constexpr std::size_t kPageSize = 150;

// Where one kind of account keeps its invoices on the server.
struct QueryProfile {
  std::string_view model;
  std::string_view accountMember;
  std::string_view kindMember;
  std::string_view dateMember;
  std::vector<std::string_view> fields;
  bool companyContext;  // send the company in "context"
};

const QueryProfile& profileFor(std::string_view source) {
  static const QueryProfile download{"zantor.tax.download.document",
                                     "account_id",
                                     "kind",
                                     "document_date",
                                     {"id", "account_id", "kind", "document_date", "name", "raw_data", "party_name",
                                      "party_tax_code", "currency_code", "status"},
                                     false};
  static const QueryProfile company{
      "zantor.gdt.invoice",
      "company_id",
      "direction",
      "invoice_date",
      {"id", "company_id", "invoice_date", "direction", "raw_data", "seller_vat", "buyer_vat", "seller_name",
       "buyer_name", "template_code", "series", "invoice_number", "currency_code", "invoice_code", "gdt_status"},
      true};
  // Only source "zova" uses the company profile. Every other source, including an empty one, reads
  // download documents.
  return source == "zova" ? company : download;
}

json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }

json::Value term(std::string_view member, std::string_view op, json::Value value) {
  return json::Value::array({text(member), text(op), std::move(value)});
}

json::Value pageKwargs(const QueryProfile& profile, const Account& account) {
  json::Value fields = json::Value::array();
  for (auto f : profile.fields) fields.push(text(f));
  json::Value kwargs = json::Value::object({
      {"fields", std::move(fields)},
      {"order", text("id asc")},
      {"limit", json::Value::integer(kPageSize)},
  });
  // The company goes in the context's allowed_company_ids as a one-element list holding the
  // account ID.
  if (profile.companyContext)
    kwargs.set("context",
               json::Value::object({{"allowed_company_ids", json::Value::array({json::Value::integer(account.ID)})}}));
  return kwargs;
}

// The request that a page's records must lie in.
struct Request {
  const QueryProfile& profile;
  std::string_view kind;
  std::string_view from;
  std::string_view to;
  const Account& account;
};

// [[the four fixed terms, ["id", ">", last]]]
json::Value pageArgs(const Request& q, std::int64_t last) {
  const QueryProfile& p = q.profile;
  // Keyset paging: the "id > last" term, together with the "id asc" order, continues after the
  // last row kept. If a full page ends at id 812, the next page asks for ids above 812.
  json::Value domain = json::Value::array({
      term(p.accountMember, "=", json::Value::integer(q.account.ID)),
      term(p.kindMember, "=", text(q.kind)),
      term(p.dateMember, ">=", text(q.from)),
      term(p.dateMember, "<=", text(q.to)),
      term("id", ">", json::Value::integer(last)),
  });
  return json::Value::array({std::move(domain)});
}

bool insideRequest(const json::Value& record, const Request& q, std::int64_t last) {
  // A record that is not an object has no members, so every lookup gives null.
  auto member = [&](std::string_view name) { return record.isObject() ? record.find(name) : nullptr; };
  std::string date = str(member(q.profile.dateMember));
  // Each record the server returns is checked again against every term of the query, and one that
  // lies outside ends the query. Dates compare as strings, which orders same-width YYYY-MM-DD text
  // correctly.
  return num(member("id")) > last && relation(member(q.profile.accountMember)) == q.account.ID &&
         str(member(q.profile.kindMember)) == q.kind && date >= q.from && date <= q.to;
}

// The row of one record, or the error that ends the query.
Result<Invoice> checkedRow(const json::Value& record, const Request& q, std::int64_t last) {
  if (!insideRequest(record, q, last)) return fail(std::string(kOutOfScope));
  Invoice inv = invoiceFromRecord(record, q.kind, q.profile.dateMember);
  // For kind "sold" the account must be the seller; for any other kind it must be the buyer. The
  // VAT codes are compared through vat().
  const std::string& ownSide = q.kind == "sold" ? inv.Seller : inv.Buyer;
  // A row also needs a number, a series and a seller, or the query fails with that invoice's ID.
  if (vat(ownSide) != vat(q.account.Tax) || inv.Number.empty() || inv.Series.empty() || inv.Seller.empty())
    return fail(badInvoiceError(inv.ID));
  return inv;
}

}  // namespace

Result<std::vector<Invoice>> Remote::rows(std::stop_token token, std::string_view kind, std::string_view from,
                                          std::string_view to, const Account& account) {
  const Request q{profileFor(account.Source), kind, from, to, account};
  // kwargs are built once because they do not depend on last. call takes them by value, so each
  // page gets a copy.
  const json::Value kwargs = pageKwargs(q.profile, account);
  std::vector<Invoice> out;
  std::int64_t last = 0;
  for (;;) {
    std::vector<json::Value> page;
    if (auto st = call(token, q.profile.model, "search_read", kwargs, pageArgs(q, last), page); !st)
      return fail(st.error());
    for (const auto& record : page) {
      auto row = checkedRow(record, q, last);
      // A single bad record discards every row gathered so far.
      if (!row) return fail(row.error());
      // last advances record by record, so insideRequest also requires the ids within a page to
      // rise strictly.
      last = row->ID;
      out.push_back(std::move(*row));
    }
    if (page.size() < kPageSize) return out;
  }
}

}  // namespace zova::remote
