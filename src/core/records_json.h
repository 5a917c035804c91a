// JSON forms of the shared records: fields in declaration order, empty lists
// written as null; reading matches member names by json::findNamed (exactly
// first, then without regard to letter case), ignores unknown members, leaves
// absent or null members empty and fails on a member of the wrong type. Each
// record's fields are listed once, in records_json.cpp, for every path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records.h"

namespace zova {

void writeJSON(json::Writer& w, const Account& a);
void writeJSON(json::Writer& w, const Identity& id);
void writeJSON(json::Writer& w, const Invoice& inv);
void writeJSON(json::Writer& w, const Line& line);
void writeJSON(json::Writer& w, const Progress& p);

template <class T>
std::string toJSON(const T& record) {
  json::Writer w;
  writeJSON(w, record);
  return w.take();
}

// Read a parsed value into a record that starts out as given (normally
// empty). A null value leaves the record as it is.
Status fromJSON(const json::Value& v, Account& out);
Status fromJSON(const json::Value& v, Identity& out);
Status fromJSON(const json::Value& v, Invoice& out);
Status fromJSON(const json::Value& v, Line& out);
Status fromJSON(const json::Value& v, Progress& out);
Status fromJSON(const json::Value& v, Input& out);

// A list of records: null leaves it empty; every element is read in turn.
template <class T>
Status fromJSON(const json::Value& v, std::vector<T>& out) {
  if (v.isNull()) return {};
  if (!v.isArray()) return fail("json: cannot read a non-array into a list");
  std::vector<T> items;
  items.reserve(v.items().size());
  for (const auto& item : v.items()) {
    T rec{};
    if (auto st = fromJSON(item, rec); !st) return st;
    items.push_back(std::move(rec));
  }
  out = std::move(items);
  return {};
}

// Parses text and reads its first JSON value into `out` (normally empty).
// Flat records (Invoice, Line, Input) are read straight from the parser's
// events, without building a value tree: every listing decodes every row.
Status decodeInto(std::string_view text, Account& out);
Status decodeInto(std::string_view text, Identity& out);
Status decodeInto(std::string_view text, Invoice& out);
Status decodeInto(std::string_view text, Line& out);
Status decodeInto(std::string_view text, Progress& out);
Status decodeInto(std::string_view text, Input& out);

template <class T>
Result<T> decode(std::string_view text) {
  T rec{};
  if (auto st = decodeInto(text, rec); !st) return fail(st.error());
  return rec;
}

}  // namespace zova
