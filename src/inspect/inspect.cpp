/*
 * Turns the verdict of scanning an original file into a result: the matched document's kind and
 * goods lines, or one of two fixed failure messages.
 */
#include "inspect/inspect.h"

#include "inspect/original_scan.h"

namespace zova::inspect {

Result<Original> inspectOriginal(std::string_view bytes, const Invoice& row) {
  inspect::Scan scan = inspect::scanOriginal(bytes, row);
  switch (scan.verdict) {
    case inspect::Verdict::Matched: return Original{std::move(scan.kind), std::move(scan.lines)};
    case inspect::Verdict::BadSize: return fail(std::string(kBadOriginalSize));
    case inspect::Verdict::NoMatch: break;
  }
  return fail(std::string(kNoMatchingXML));
}

}  // namespace zova::inspect
