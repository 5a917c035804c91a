/*
 * Decides for each row whether the export keeps it. The constructor fixes the availability mode
 * and the normalised query once, and keeps is then called per row. Each call rewrites the shared
 * joined_ buffer, so one filter object must not be used by two threads at once.
 */
#include "export/statement_filter.h"

#include "core/text.h"
#include "core/unicode.h"

namespace zova::statement {

StatementFilter::StatementFilter(const Input& in) {
  if (in.Availability == "missing") {
    availability_ = Availability::Missing;
  } else if (in.Availability == "saved") {
    availability_ = Availability::Saved;
  }
  query_ = lowerUnicode(trimSpace(in.Query));
}

bool StatementFilter::keeps(const Invoice& row) {
  if (availability_ == Availability::Missing && row.HasXML) return false;
  if (availability_ == Availability::Saved && !row.HasXML) return false;
  return query_.empty() || matchesQuery(row);
}

bool StatementFilter::matchesQuery(const Invoice& row) {
  joined_.clear();
  for (const std::string* field : {&row.Number, &row.Series, &row.Code, &row.PartyTax, &row.Partner, &row.Status}) {
    // A space goes before every field but the first. Number "123" and Series "AB" give "123 ab",
    // which matches the query "3 a".
    if (field != &row.Number) joined_.push_back(' ');
    appendLower(joined_, *field);
  }
  return joined_.find(query_) != std::string::npos;
}

}  // namespace zova::statement
