// An in-memory model of a store's contents: each bucket's plain values and
// nested buckets. Tests compare the store with it after every transaction.
#pragma once

#include <map>
#include <string>

#include "store/store.h"

namespace zova::store::testing {

struct Model {
  std::map<std::string, std::string> values;
  std::map<std::string, Model> buckets;
  bool operator==(const Model&) const = default;
};

// Reads a bucket's whole contents, nested buckets included.
inline Status dumpBucket(Bucket& b, Model& out) {
  return b.forEach([&](std::string_view k, std::optional<std::string_view> v) -> Status {
    if (v) {
      out.values.emplace(k, *v);
      return {};
    }
    Bucket* nested = b.bucket(k);
    if (nested == nullptr) return fail("nested bucket " + std::string(k) + " cannot be opened");
    return dumpBucket(*nested, out.buckets[std::string(k)]);
  });
}

inline Status dumpTx(Tx& tx, Model& out) {
  return tx.forEach([&](std::string_view name, Bucket& b) { return dumpBucket(b, out.buckets[std::string(name)]); });
}

inline Result<Model> dump(DB& db) {
  Model m;
  auto st = db.view([&](Tx& tx) { return dumpTx(tx, m); });
  if (!st) return fail(st.error());
  return m;
}

}  // namespace zova::store::testing
