// Reads the typed members of the server's answer records. Member names match
// without regard to ASCII letter case; an absent or null member leaves the
// field as it is; a member of another JSON type fails the whole record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records_json.h"

namespace zova::remote {

// The member of `obj` that a typed record reads for `name`: the last one
// whose name matches exactly or without regard to ASCII letter case (a later
// member overwrites an earlier one), or null.
const json::Value* recordMember(const json::Value& obj, std::string_view name);
json::Value* recordMember(json::Value& obj, std::string_view name);

class RecordReader {
 public:
  // `v` must be an object or null (null reads as an empty record).
  RecordReader(const json::Value& v, std::string_view record);

  RecordReader& integer(std::string_view name, std::int64_t& out);
  RecordReader& text(std::string_view name, std::string& out);
  RecordReader& integers(std::string_view name, std::vector<std::int64_t>& out);
  // A member read by its own reader (a nested record or a list of them).
  template <class T>
  RecordReader& nested(std::string_view name, T& out) {
    if (const json::Value* m = member(name)) status_ = fromJSON(*m, out);
    return *this;
  }

  Status status() const { return status_; }

 private:
  // The member to read, or null when there is nothing to do.
  const json::Value* member(std::string_view name) const;
  std::string field(std::string_view name) const;

  const json::Value& v_;
  std::string_view record_;
  Status status_;
};

}  // namespace zova::remote
