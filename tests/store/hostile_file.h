// A small hostile-file fixture: a store with a paged nested bucket (a branch
// over leaves), an inline bucket, a value on overflow pages and a non-empty
// freelist, and where each of them lies, for tests to damage.
#pragma once

#include <cstdint>
#include <string>

#include "raw_file.h"

namespace zova::store::testing {

constexpr std::uint32_t P = 4096;

// Writes the fixture at path.
inline void makeBase(const std::string& path) {
  Options o;
  o.pageSize = P;
  auto db = mustOpen(path, o);
  ASSERT_TRUE(db);
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    Bucket* scope = *tx.createBucketIfNotExists("scope");
    Bucket* rows = *scope->createBucketIfNotExists("rows");
    for (int i = 0; i < 2000; ++i) {
      if (auto st = rows->put("k" + std::to_string(10000 + i), std::string(100, 'r')); !st) return st;
    }
    Bucket* files = *scope->createBucketIfNotExists("files");
    if (auto st = files->put("original", std::string(20000, 'f')); !st) return st;
    return (*tx.createBucketIfNotExists("current"))->put("current", "{}");
  }));
  ZOVA_ASSERT_OK(db->update([](Tx& tx) { return tx.bucket("scope")->put("updated", "now"); }));
}

struct Places {
  std::uint64_t rowsRoot;    // a branch page
  std::uint64_t rowsLeaf;    // its first child
  std::uint64_t filesLeaf;   // the leaf with the overflow value
  std::size_t rowsEntry;     // offset of the "rows" element in scope's leaf
  std::size_t rowsValue;     // offset of the "rows" bucket value
  std::size_t currentEntry;  // offset of the inline "current" element in the root
  std::uint64_t freelist;
  std::uint64_t highWater;
};

inline Places locate(const RawFile& f) {
  Places p{};
  auto meta = f.current();
  p.freelist = meta.freelist;
  p.highWater = meta.highWater;
  auto u64 = [](const std::string& v) {
    return field<std::uint64_t>(std::vector<std::uint8_t>(v.begin(), v.end()), 0);
  };
  auto scope = f.find(meta.root, "scope");
  auto current = f.find(meta.root, "current");
  EXPECT_TRUE(scope && current);
  p.currentEntry = current->element;
  std::uint64_t scopeRoot = u64(scope->value);
  auto rows = f.find(scopeRoot, "rows");
  auto files = f.find(scopeRoot, "files");
  EXPECT_TRUE(rows && files);
  p.rowsEntry = rows->element;
  p.rowsValue = rows->valueAt;
  p.rowsRoot = u64(rows->value);
  EXPECT_EQ(f.header(p.rowsRoot).flags, 0x01);
  p.rowsLeaf = f.entries(p.rowsRoot).front().child;
  p.filesLeaf = u64(files->value);
  return p;
}

}  // namespace zova::store::testing
