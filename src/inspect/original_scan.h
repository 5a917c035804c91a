// The inspection of an original file without its error texts, so that the
// fuzz target can build it with a compiler that lacks std::expected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace zova::inspect {

enum class Verdict { Matched, BadSize, NoMatch };

struct Scan {
  Verdict verdict = Verdict::NoMatch;
  std::string kind;  // "xml" or "zip" when matched
  std::vector<Line> lines;
};

// Finds the invoice XML of `row` in a file that is either that document or a
// zip archive holding it.
Scan scanOriginal(std::string_view bytes, const Invoice& row);

}  // namespace zova::inspect
