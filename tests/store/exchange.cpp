// A store file made by one build and read by another (Linux and Windows):
// `store_exchange write <file>` writes the crash tests' series of commits
// into a new file with 4 KiB pages; `store_exchange check <file>` opens a
// file so written (by either build), checks its layout and its contents
// against the series, and commits once more to show the file takes this
// build's writes too. exchange.sh runs both builds and compares the bytes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "model.h"
#include "raw_file.h"
#include "series.h"

namespace zova::store::testing {
namespace {

constexpr std::uint32_t kPageSize = 4096;

int complain(const std::string& what) {
  std::fprintf(stderr, "store_exchange: %s\n", what.c_str());
  return 1;
}

#ifdef _WIN32
constexpr const char* kBuild = "windows";
#else
constexpr const char* kBuild = "linux";
#endif

// What the series leaves in a store: its model side, gathered in a write
// transaction that is then rolled back.
Result<Model> seriesModel(DB& db) {
  Model model;
  const Error rolledBack("rolled back on purpose");
  auto st = db.update([&](Tx& tx) -> Status {
    Both both(tx, model);
    for (const auto& step : series()) {
      if (auto done = step(both); !done) return done;
    }
    return fail(rolledBack);
  });
  if (st || st.error().text() != rolledBack.text()) return fail(st ? Error("the series committed") : st.error());
  return model;
}

int write(const std::string& file) {
  if (std::filesystem::exists(file)) return complain(file + " exists already");
  Options options;
  options.pageSize = kPageSize;
  auto db = open(file, options);
  if (!db) return complain("open: " + db.error().text());
  Model model;
  for (const auto& step : series()) {
    auto st = (*db)->update([&](Tx& tx) {
      Both both(tx, model);
      return step(both);
    });
    if (!st) return complain("commit: " + st.error().text());
  }
  if (auto st = (*db)->close(); !st) return complain("close: " + st.error().text());
  return 0;
}

int check(const std::string& file) {
  if (!std::filesystem::exists(file)) return complain(file + " does not exist");
  if (auto layout = FileChecker(RawFile::load(file, kPageSize)).check(); !layout.empty()) {
    return complain("layout: " + layout);
  }
  auto db = open(file);
  if (!db) return complain("open: " + db.error().text());
  auto found = dump(**db);
  if (!found) return complain("read: " + found.error().text());
  auto expected = seriesModel(**db);
  if (!expected) return complain("the series: " + expected.error().text());
  if (!(*found == *expected)) return complain("the contents differ from the series");

  auto mark = (*db)->update([](Tx& tx) -> Status {
    auto b = tx.createBucketIfNotExists("exchange");
    if (!b) return fail(b.error());
    return (*b)->put("checked by", kBuild);
  });
  if (!mark) return complain("commit: " + mark.error().text());
  if (auto st = (*db)->close(); !st) return complain("close: " + st.error().text());
  if (auto layout = FileChecker(RawFile::load(file, kPageSize)).check(); !layout.empty()) {
    return complain("layout after a commit: " + layout);
  }
  db = open(file);
  if (!db) return complain("reopen: " + db.error().text());
  found = dump(**db);
  if (!found) return complain("read after commit: " + found.error().text());
  expected->buckets["exchange"].values["checked by"] = kBuild;
  if (!(*found == *expected)) return complain("the contents after a commit differ");
  return 0;
}

}  // namespace
}  // namespace zova::store::testing

int main(int argc, char** argv) {
  using namespace zova::store::testing;
  std::string command = argc == 3 ? argv[1] : "";
  if (command == "write") return write(argv[2]);
  if (command == "check") return check(argv[2]);
  std::fprintf(stderr, "usage: store_exchange write|check <file>\n");
  return 2;
}
