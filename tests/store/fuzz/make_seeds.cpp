// Writes the fuzz target's seed files: valid stores of several shapes.
// Usage: make_seeds <folder>
#include <cstdio>
#include <string>

#include "store/store.h"

namespace {

using zova::Status;
using zova::store::Tx;

bool make(const std::string& path, std::uint32_t pageSize, const std::function<Status(Tx&)>& fill) {
  // Removes any earlier seed so each store is made new rather than reopened.
  std::remove(path.c_str());
  zova::store::Options options;
  options.pageSize = pageSize;
  auto db = zova::store::open(path, options);
  if (!db) return false;
  // Commits the fill, then an empty transaction on top of it; false if the open or either commit
  // fails.
  return (*db)->update(fill).has_value() && (*db)->update([](Tx&) { return Status{}; }).has_value();
}

Status puts(Tx& tx, const std::string& bucket, int n, std::size_t size) {
  auto b = tx.createBucketIfNotExists(bucket);
  if (!b) return zova::fail(b.error());
  for (int i = 0; i < n; ++i) {
    // Keys run k1000 upward, so 120 puts give k1000 to k1119, each value size copies of 'v'; the
    // first failing put ends the fill with its status.
    if (auto st = (*b)->put("k" + std::to_string(1000 + i), std::string(size, 'v')); !st) return st;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means the folder argument is missing or there are extra ones.
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  // &= still runs every later make after a failure, so all seeds are attempted and the exit code
  // is 1 if any failed.
  bool ok = make(dir + "/empty.db", 1024, [](Tx&) { return Status{}; });
  ok &= make(dir + "/inline.db", 1024, [](Tx& tx) { return puts(tx, "current", 3, 20); });
  ok &= make(dir + "/branch.db", 1024, [](Tx& tx) { return puts(tx, "rows", 120, 40); });
  ok &= make(dir + "/nested.db", 1024, [](Tx& tx) -> Status {
    auto scope = tx.createBucketIfNotExists("scope");
    if (!scope) return zova::fail(scope.error());
    auto rows = (*scope)->createBucketIfNotExists("rows");
    if (!rows) return zova::fail(rows.error());
    if (auto st = (*rows)->put("a", "1"); !st) return st;
    auto files = (*scope)->createBucketIfNotExists("files");
    if (!files) return zova::fail(files.error());
    // This 5000-byte value is larger than the 1024-byte page.
    return (*files)->put("original", std::string(5000, 'x'));
  });
  return ok ? 0 : 1;
}
