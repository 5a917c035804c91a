/*
 * Builds the archive tests' fixture: a scratch store file, an Archive over it whose clock reads
 * the fixture's now_, and raw bucket access through read-only view and writing update
 * transactions. A bucket path is followed from the top bucket down, and a missing bucket anywhere
 * ends the walk with nothing found.
 */
#include "archive_fixture.h"

#include "support/sample_invoice.h"

namespace zova::testing {

Scope testScope(std::int64_t uid, const std::string& key) {
  return Scope{uid, Account{key, "Công ty Mẫu", "0101234567", "kho", 12}};
}

Invoice invoiceRow(std::int64_t id, const std::string& kind, const std::string& date) {
  return sampleInvoice({.id = id,
                        .kind = kind,
                        .date = date,
                        .number = std::to_string(1000 + id),
                        .partner = "Đối tác <" + std::to_string(id) + ">"});
}

ArchiveTest::ArchiveTest()
    : now_(std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours{8} + std::chrono::minutes{9} +
           std::chrono::seconds{10}) {
  reopen();
}

ArchiveTest::~ArchiveTest() {
  archive_.reset();
  db_.reset();
}

void ArchiveTest::reopen() {
  // The Archive is released before the DB it was built over, both here and in the destructor.
  archive_.reset();
  db_.reset();
  db_ = store::testing::mustOpen(dir_.file());
  ASSERT_NE(db_, nullptr);
  // The clock reads now_ through this on each call, so a test that advances now_ changes later
  // stamps without reopening.
  archive_ = std::make_unique<archive::Archive>(*db_, [this] { return now_; });
}

std::vector<std::uint8_t> ArchiveTest::fileBytes() { return store::testing::readBytes(dir_.file()); }

namespace {

store::Bucket* walk(store::Tx& tx, const std::vector<std::string>& path) {
  // An empty path gives nullptr, so raw and bucketExists then report nothing found.
  store::Bucket* b = path.empty() ? nullptr : tx.bucket(path[0]);
  for (std::size_t i = 1; b && i < path.size(); ++i) b = b->bucket(path[i]);
  return b;
}

}  // namespace

std::optional<std::string> ArchiveTest::raw(const std::vector<std::string>& path, const std::string& key) {
  std::optional<std::string> out;
  auto st = db_->view([&](store::Tx& tx) -> Status {
    if (store::Bucket* b = walk(tx, path)) {
      if (auto v = b->get(key)) out = std::string(*v);
    }
    return {};
  });
  EXPECT_TRUE(st.has_value());
  return out;
}

bool ArchiveTest::bucketExists(const std::vector<std::string>& path) {
  bool exists = false;
  auto st = db_->view([&](store::Tx& tx) -> Status {
    exists = walk(tx, path) != nullptr;
    return {};
  });
  EXPECT_TRUE(st.has_value());
  return exists;
}

void ArchiveTest::putRaw(const std::vector<std::string>& path, const std::string& key, const std::string& value) {
  auto st = db_->update([&](store::Tx& tx) -> Status {
    // Missing buckets along the path are created, so path must hold at least one name.
    auto b = tx.createBucketIfNotExists(path[0]);
    if (!b) return fail(b.error());
    for (std::size_t i = 1; i < path.size(); ++i) {
      b = (*b)->createBucketIfNotExists(path[i]);
      if (!b) return fail(b.error());
    }
    return (*b)->put(key, value);
  });
  ASSERT_TRUE(st.has_value()) << st.error().text();
}

std::map<std::string, std::string> ArchiveTest::entries(const std::vector<std::string>& path) {
  std::map<std::string, std::string> out;
  auto st = db_->view([&](store::Tx& tx) -> Status {
    store::Bucket* b = walk(tx, path);
    if (!b) return {};
    return b->forEach([&](std::string_view k, std::optional<std::string_view> v) -> Status {
      // A nested bucket has no value, so it is recorded as "<bucket>". A missing bucket gives an
      // empty map.
      out.emplace(std::string(k), v ? std::string(*v) : "<bucket>");
      return {};
    });
  });
  EXPECT_TRUE(st.has_value());
  return out;
}

}  // namespace zova::testing
