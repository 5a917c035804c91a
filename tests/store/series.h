// A series of commits of different shapes that the crash tests replay,
// applied to a transaction and to a model of the store's contents alike.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model.h"

namespace zova::store::testing {

// Applies the same changes to a transaction and to a model.
class Both {
 public:
  Both(Tx& tx, Model& model) : tx_(tx), model_(model) {}

  Status put(const std::vector<std::string>& path, const std::string& key, const std::string& value) {
    auto b = open(path);
    if (!b) return fail(b.error());
    if (auto st = (*b).first->put(key, value); !st) return st;
    (*b).second->values[key] = value;
    return {};
  }
  Status del(const std::vector<std::string>& path, const std::string& key) {
    auto b = open(path);
    if (!b) return fail(b.error());
    if (auto st = (*b).first->del(key); !st) return st;
    (*b).second->values.erase(key);
    return {};
  }

 private:
  Result<std::pair<Bucket*, Model*>> open(const std::vector<std::string>& path) {
    auto b = tx_.createBucketIfNotExists(path[0]);
    if (!b) return fail(b.error());
    Bucket* bucket = *b;
    Model* model = &model_.buckets[path[0]];
    for (std::size_t i = 1; i < path.size(); ++i) {
      auto nested = bucket->createBucketIfNotExists(path[i]);
      if (!nested) return fail(nested.error());
      bucket = *nested;
      model = &model->buckets[path[i]];
    }
    return std::pair{bucket, model};
  }

  Tx& tx_;
  Model& model_;
};

inline std::string row(int i) { return std::string(400 + i % 200, static_cast<char>('a' + i % 26)); }

// A series of commits of different shapes: an inline bucket, splits, an
// overflow value, merges, a bucket moving to pages, and deletes.
inline const std::vector<std::function<Status(Both&)>>& series() {
  static const std::vector<std::function<Status(Both&)>> steps = {
      [](Both& b) { return b.put({"current"}, "current", R"({"UID":7,"Name":"An"})"); },
      [](Both& b) -> Status {
        for (int i = 0; i < 300; ++i) {
          if (auto st = b.put({"u7/kho-12", "rows"}, std::to_string(1000 + i), row(i)); !st) return st;
        }
        return b.put({"u7/kho-12"}, "updated", "2025-03-05T08:09:10Z");
      },
      [](Both& b) {
        return b.put({"u7/kho-12", "files"}, "original", std::string(100000, 'x'));
      },
      [](Both& b) -> Status {
        for (int i = 0; i < 250; ++i) {
          if (auto st = b.del({"u7/kho-12", "rows"}, std::to_string(1000 + i)); !st) return st;
        }
        return b.put({"current"}, "current", R"({"UID":0})");
      },
      [](Both& b) -> Status {
        for (int i = 0; i < 20; ++i) {
          if (auto st = b.put({"current"}, "extra" + std::to_string(i), std::string(100, 'e')); !st) return st;
        }
        return {};
      },
      [](Both& b) -> Status {
        if (auto st = b.del({"u7/kho-12", "files"}, "original"); !st) return st;
        return b.put({"u7/kho-12", "rows"}, "5000", row(5000));
      },
  };
  return steps;
}

}  // namespace zova::store::testing
