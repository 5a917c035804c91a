// The typed place into which a call's "result" is decoded.
#pragma once

#include <concepts>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records_json.h"

namespace zova::remote {

// Result readers. Null leaves the target as it is; a value of a JSON type
// that does not fit fails with a decoder error.
Status readResult(const json::Value& v, bool& out);
// A generic object: numbers inside keep their exact text.
Status readResult(json::Value&& v, json::Value& out);
// A list of generic objects.
Status readResult(json::Value&& v, std::vector<json::Value>& out);
// A record, or a list of records, with a fromJSON reader.
template <class T>
Status readResult(const json::Value& v, T& out) {
  return fromJSON(v, out);
}

// Refers to the caller's target for the duration of one call.
class ResultTarget {
 public:
  template <class T>
  requires(!std::same_as<T, ResultTarget>) ResultTarget(T& place)
      : place_(&place), read_(&readInto<T>) {}  // NOLINT: implicit by design

  // Takes the decoded result apart where the target can keep its pieces.
  Status read(json::Value&& result) const { return read_(std::move(result), place_); }

 private:
  template <class T>
  static Status readInto(json::Value&& v, void* place) {
    return readResult(std::move(v), *static_cast<T*>(place));
  }

  void* place_;
  Status (*read_)(json::Value&&, void*);
};

}  // namespace zova::remote
