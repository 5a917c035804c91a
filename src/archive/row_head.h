// The ID, kind and date of a stored row, read straight from its bytes when
// they begin the way the archive's writer begins every row:
// {"ID":<integer>,"Kind":"<text>","Date":"<text>"
// A listing filters on these without decoding the rest of the row, and
// takes the rows it keeps from readWrittenAsIs or readWritersForm when they
// allow.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/records.h"

namespace zova::archive {

struct RowHead {
  std::int64_t id = 0;
  std::string_view kind;  // views into the stored bytes
  std::string_view date;
};

// The head of a row in the writer's form; nullopt for anything else
// (white space, other member order or names, escapes inside the kind or the
// date), which then takes the full decoder.
std::optional<RowHead> readRowHead(std::string_view row);

// The whole row when it is exactly in the writer's form: every field in
// declaration order, compact, no escape in any text. False for anything
// else, with `out` then in no defined state; the caller takes the full
// decoder, which reads every form the same.
bool readWritersForm(std::string_view row, Invoice& out);

// A row whose bytes are exactly what the writer writes for the fields they
// hold, as views into those bytes.
struct WrittenRow {
  std::int64_t id = 0;
  std::string_view Kind, Date, Number, Series, Template, Seller, Buyer, Partner, PartyTax, Currency, Before, Tax, Total,
      Status, Code, Source;
  bool hasXML = false;
  std::string_view beforeHasXML;  // the bytes up to and including "HasXML":

  IdentityFields identity() const { return {Kind, Date, Seller, Buyer, Template, Series, Number}; }
};

// The row when writing its decoded fields gives back its bytes exactly (the
// writer's form, and no text the writer would escape or replace); nullopt
// for anything else, which then takes the full decoder.
std::optional<WrittenRow> readWrittenAsIs(std::string_view row);

}  // namespace zova::archive
