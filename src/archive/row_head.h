// The ID, kind and date of a stored row, read straight from its bytes when
// they begin the way the archive's writer begins every row:
// {"ID":<integer>,"Kind":"<text>","Date":"<text>"
// A listing filters on these without decoding the rest of the row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace zova::archive
