// Which invoice rows the statement keeps.
#pragma once

#include <string>

#include "core/records.h"

namespace zova::statement {

// The availability and text filters of one export request.
class StatementFilter {
 public:
  // Reads `Availability` ("missing", "saved", anything else for all rows)
  // and `Query` (trimmed, then lower-cased) of the request.
  explicit StatementFilter(const Input& in);

  // True when the row passes both filters. The text filter looks for the
  // query in Number, Series, Code, PartyTax, Partner and Status joined with
  // single spaces and lower-cased, so a query may span two fields.
  bool keeps(const Invoice& row);

 private:
  enum class Availability { All, Missing, Saved };

  bool matchesQuery(const Invoice& row);

  Availability availability_ = Availability::All;
  std::string query_;
  std::string joined_;  // reused for every row
};

}  // namespace zova::statement
