// The records shared by every subsystem. Field names are the JSON member
// names of the stored and exchanged forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zova {

// One taxpayer account the user may work on.
struct Account {
  std::string Key;  // "kho-<ID>" or "zova-<ID>"
  std::string Name;
  std::string Tax;
  std::string Source;  // "kho" (download account) or "zova" (company account)
  std::int64_t ID = 0;

  bool operator==(const Account&) const = default;
};

// The signed-in (or remembered) user and the accounts they may work on.
// An empty Accounts list is written as null.
struct Identity {
  std::int64_t UID = 0;
  std::string Name;
  std::vector<Account> Accounts;

  bool operator==(const Identity&) const = default;
};

// One account's data of one user. Never written as JSON.
struct Scope {
  std::int64_t UID = 0;
  Account account;
};

// One invoice row of an account's list.
struct Invoice {
  std::int64_t ID = 0;
  std::string Kind;  // "purchase" or "sold"
  std::string Date;  // YYYY-MM-DD as the server sent it
  std::string Number;
  std::string Series;
  std::string Template;
  std::string Seller;
  std::string Buyer;
  std::string Partner;
  std::string PartyTax;
  std::string Currency;
  std::string Before;
  std::string Tax;
  std::string Total;
  std::string Status;
  std::string Code;
  std::string Source;
  bool HasXML = false;

  // Kind|Date|vat(Seller)|vat(Buyer)|Template|Series|Number: stays the same
  // when the server gives the same invoice another ID.
  std::string identity() const;

  bool operator==(const Invoice&) const = default;
};

// The fields an invoice's identity is made of, as views (of an Invoice or of
// a row's stored bytes).
struct IdentityFields {
  std::string_view Kind, Date, Seller, Buyer, Template, Series, Number;
};

// Kind|Date|vat(Seller)|vat(Buyer)|Template|Series|Number, as
// Invoice::identity.
std::string identityText(const IdentityFields& f);

// One goods or service line read from an invoice's original XML.
struct Line {
  std::string Name;
  std::string Unit;
  std::string Qty;
  std::string Price;
  std::string Amount;
  std::string Rate;

  bool operator==(const Line&) const = default;
};

// The sync job's state. Errors is written as null until the first failure.
struct Progress {
  bool Running = false;
  std::string Stage;
  std::int64_t Found = 0;
  std::int64_t Saved = 0;
  std::int64_t Failed = 0;
  std::vector<std::string> Errors;

  bool operator==(const Progress&) const = default;
};

// The body of every API command; only ever read from JSON.
struct Input {
  std::string Account;
  std::string Kind;
  std::string From;
  std::string To;
  std::string Username;
  std::string Password;
  std::string Tax;
  std::string Name;
  std::string Mode;
  std::string Query;
  std::string Availability;
  std::int64_t ID = 0;
};

}  // namespace zova
