// The ID, kind and date of a stored row, read straight from its bytes when
// they begin the way the archive's writer begins every row:
// {"ID":<integer>,"Kind":"<text>","Date":"<text>"
// A listing filters on these without decoding the rest of the row, and
// reads the rows it keeps with readWritersForm when they allow.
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

}  // namespace zova::archive
