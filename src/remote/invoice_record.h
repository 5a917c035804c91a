// Turns one invoice record of the server's list into an Invoice row.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/records.h"

namespace zova::remote {

// The row for a record of the requested kind, dated by the record's
// `dateMember`. Most fields come from the
// record's "raw_data" (the tax portal's own form, when it is an object),
// falling back on the record's members; amounts are kept exactly as sent.
Invoice invoiceFromRecord(const json::Value& record, std::string_view kind, std::string_view dateMember);

// The wording of a tax-portal status code ("1" to "6"); any other code is
// its own wording.
std::string statusName(std::string_view code);

}  // namespace zova::remote
