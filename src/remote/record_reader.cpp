/*
 * Reads a JSON object's members into typed fields through a chain of calls that share one status.
 * The constructor fails any value that is neither an object nor null. Each reader finds its member
 * through recordMember and writes its output only when that lookup gives a non-null member and no
 * earlier step has failed. The caller checks status() once, after the chain.
 */
#include "remote/record_reader.h"

#include <utility>

#include "core/text.h"

namespace zova::remote {

// Walks the members from the end so that the last match wins: with "ID": 1 followed by "id": 2,
// the name "id" gives 2.
const json::Value* recordMember(const json::Value& obj, std::string_view name) {
  const auto& members = obj.members();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (equalFoldASCII(it->first, name)) return &it->second;
  return nullptr;
}

json::Value* recordMember(json::Value& obj, std::string_view name) {
  // The const search is reused, and casting its result back is allowed because obj itself is not
  // const.
  return const_cast<json::Value*>(recordMember(std::as_const(obj), name));
}

RecordReader::RecordReader(const json::Value& v, std::string_view record) : v_(v), record_(record) {
  if (!v.isNull() && !v.isObject()) status_ = fail("json: cannot read a non-object into " + std::string(record));
}

const json::Value* RecordReader::member(std::string_view name) const {
  // Once a read has failed, and for a null record, every later read in the chain does nothing.
  if (!status_ || !v_.isObject()) return nullptr;
  const json::Value* m = recordMember(v_, name);
  return m && !m->isNull() ? m : nullptr;
}

std::string RecordReader::field(std::string_view name) const { return std::string(record_) + "." + std::string(name); }

RecordReader& RecordReader::integer(std::string_view name, std::int64_t& out) {
  if (const json::Value* m = member(name)) status_ = json::readInt(*m, out, field(name));
  return *this;
}

RecordReader& RecordReader::text(std::string_view name, std::string& out) {
  if (const json::Value* m = member(name)) status_ = json::readText(*m, out, field(name));
  return *this;
}

RecordReader& RecordReader::integers(std::string_view name, std::vector<std::int64_t>& out) {
  const json::Value* m = member(name);
  if (!m) return *this;
  if (!m->isArray()) {
    status_ = fail("json: cannot read a non-array into " + field(name));
    return *this;
  }
  // Reads into a scratch vector and assigns out only when every element has been read. A bad
  // element stops the loop and leaves out as it was.
  std::vector<std::int64_t> items(m->items().size());
  for (std::size_t i = 0; i < items.size() && status_; ++i)
    status_ = json::readInt(m->items()[i], items[i], field(name));
  if (status_) out = std::move(items);
  return *this;
}

}  // namespace zova::remote
