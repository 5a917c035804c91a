// Long random sequences of bucket creation, puts, deletes, commits and
// roll-backs, checked against an in-memory model after every transaction
// and after reopening the file.
#include <random>

#include "model.h"
#include "raw_file.h"
#include "scale.h"
#include "support/store_file.h"

namespace zova::store {
namespace {

using testing::Model;

// One parameter set: page size, base transaction count (passed through testing::scaled), upper
// bound on operations per transaction, how many transactions pass between reopens, and the random
// seed.
struct Config {
  const char* name;
  std::uint32_t pageSize;
  int transactions;
  int opsPerTx;
  int reopenEvery;
  unsigned seed;
};

// Applies random operations to a transaction and mirrors each one on the given model, checking
// read-your-writes after every step.
class RandomTx {
 public:
  RandomTx(std::mt19937& rng, Model& model) : rng_(rng), model_(model) {}

  Status run(Tx& tx, int ops) {
    for (int i = 0; i < ops; ++i) {
      if (auto st = step(tx); !st) return st;
    }
    return {};
  }

 private:
  // Uniform over 0 to n-1, so n must be positive.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string key() {
    int n = pick(300);
    // One key in ten is a 200 to 1699 byte run of one letter, one in ten starts with a NUL and a
    // 0xff byte, and the rest draw from only 300 short names, so puts and deletes often hit
    // existing keys.
    switch (pick(10)) {
      case 0: return std::string(static_cast<std::size_t>(200 + pick(1500)), static_cast<char>('a' + n % 26));
      case 1: return std::string("\0\xff", 2) + std::to_string(n);
      default: return "k" + std::to_string(n);
    }
  }

  std::string value() {
    int roll = pick(100);
    // Sizes: 60% below 100 bytes, 30% 100 to 999, 8% 1000 to 4999, 2% 5000 to 44999.
    std::size_t size = roll < 60   ? pick(100)
                       : roll < 90 ? 100 + pick(900)
                       : roll < 98 ? 1000 + pick(4000)
                                   : 5000 + pick(40000);
    std::string v(size, '\0');
    for (auto& c : v) c = static_cast<char>('A' + pick(58));
    return v;
  }

  // A bucket to work in: top-level, or nested one or two deep.
  Result<std::pair<Bucket*, Model*>> target(Tx& tx) {
    std::string top = "b" + std::to_string(pick(4));
    auto b = tx.createBucketIfNotExists(top);
    if (!b) return fail(b.error());
    Bucket* bucket = *b;
    Model* model = &model_.buckets[top];
    // Descends zero to two levels, but stops where the name holds a plain value, because creating
    // a bucket there would fail.
    for (int depth = pick(3); depth > 0; --depth) {
      std::string name = "n" + std::to_string(pick(3));
      if (model->values.contains(name)) break;
      auto nested = bucket->createBucketIfNotExists(name);
      if (!nested) return fail(nested.error());
      bucket = *nested;
      model = &model->buckets[name];
    }
    return std::pair{bucket, model};
  }

  Status step(Tx& tx) {
    auto t = target(tx);
    if (!t) return fail(t.error());
    auto [bucket, model] = *t;
    int op = pick(10);
    // Ops 8 and 9 use the nested-bucket names n0 to n2, so puts and bucket creation collide with
    // existing buckets and values.
    std::string k = op < 8 ? key() : "n" + std::to_string(pick(3));
    bool isBucket = model->buckets.contains(k);
    // Ops 0 to 4 and 8 put (60%), 5 to 7 delete (30%), 9 creates a bucket (10%).
    if (op < 5 || op == 8) {
      std::string v = value();
      auto st = bucket->put(k, v);
      // A put on a key that names a nested bucket must be refused as kIncompatibleValue, leaving
      // the model unchanged.
      if (isBucket) {
        EXPECT_TRUE(!st && st.error().is(kIncompatibleValue));
      } else {
        if (!st) return st;
        model->values[k] = v;
      }
    } else if (op < 8) {
      auto st = bucket->del(k);
      if (isBucket) {
        EXPECT_TRUE(!st && st.error().is(kIncompatibleValue));
      } else {
        if (!st) return st;
        model->values.erase(k);
      }
    } else {
      auto nested = bucket->createBucketIfNotExists(k);
      if (model->values.contains(k)) {
        EXPECT_TRUE(!nested && nested.error().is(kIncompatibleValue));
      } else {
        if (!nested) return fail(nested.error());
        // operator[] adds an empty model for a new bucket and leaves an existing one untouched.
        model->buckets[k];
      }
    }
    // Read-your-writes inside the transaction.
    auto got = bucket->get(k);
    auto want = model->values.find(k);
    // A key naming a nested bucket is not in values, so get must return nothing for it.
    if (want == model->values.end()) {
      EXPECT_FALSE(got.has_value());
    } else {
      EXPECT_TRUE(got && *got == want->second);
    }
    return {};
  }

  std::mt19937& rng_;
  Model& model_;
};

// Seeks a few keys and compares with the model's lower bound.
void checkSeeks(DB& db, const Model& model, std::mt19937& rng) {
  auto st = db.view([&](Tx& tx) -> Status {
    for (const auto& [name, m] : model.buckets) {
      Bucket* b = tx.bucket(name);
      EXPECT_NE(b, nullptr);
      if (b == nullptr) continue;
      Cursor c = b->cursor();
      for (int i = 0; i < 5; ++i) {
        std::string k = "k" + std::to_string(rng() % 300);
        auto want = m.values.lower_bound(k);
        auto wantBucket = m.buckets.lower_bound(k);
        std::optional<std::string> expected;
        if (want != m.values.end()) expected = want->first;
        // The cursor walks values and nested buckets together, so the expected key is the smaller
        // lower bound of both; e.g. values {k5} and buckets {k30}, seeking k3, gives k30.
        if (wantBucket != m.buckets.end() && (!expected || wantBucket->first < *expected)) expected = wantBucket->first;
        auto e = c.seek(k);
        EXPECT_EQ(e.has_value(), expected.has_value()) << k;
        if (e && expected) {
          EXPECT_EQ(std::string(e->key), *expected);
        }
      }
    }
    return {};
  });
  EXPECT_TRUE(st.has_value());
}

class StoreModel : public ::testing::TestWithParam<Config> {};

TEST_P(StoreModel, MatchesTheModelAfterEveryTransactionAndReopen) {
  const Config& cfg = GetParam();
  testing::ScratchFolder dir;
  Options options;
  options.pageSize = cfg.pageSize;
  auto db = testing::mustOpen(dir.file(), options);
  ASSERT_TRUE(db);
  std::mt19937 rng(cfg.seed);
  Model model;
  const int transactions = testing::scaled(cfg.transactions);
  for (int t = 0; t < transactions; ++t) {
    // Operations go to a copy, adopted only after a successful commit, so a rolled-back
    // transaction leaves the model as it was.
    Model working = model;
    // About one transaction in five is rolled back by returning a failure from the callback, and
    // about one in eight compares a dump taken inside the transaction.
    bool rollback = rng() % 5 == 0;
    bool checkInside = rng() % 8 == 0;
    auto st = db->update([&](Tx& tx) -> Status {
      RandomTx random(rng, working);
      if (auto s = random.run(tx, 1 + static_cast<int>(rng() % cfg.opsPerTx)); !s) return s;
      if (checkInside) {
        Model inside;
        if (auto s = testing::dumpTx(tx, inside); !s) return s;
        EXPECT_TRUE(inside == working) << "inside transaction " << t;
      }
      return rollback ? fail("rollback") : Status{};
    });
    if (rollback) {
      ASSERT_FALSE(st.has_value());
      ASSERT_EQ(st.error().text(), "rollback");
    } else {
      ASSERT_TRUE(st.has_value()) << "transaction " << t << ": " << st.error().text();
      model = std::move(working);
    }
    auto now = testing::dump(*db);
    ASSERT_TRUE(now.has_value()) << now.error().text();
    ASSERT_TRUE(*now == model) << "after transaction " << t;
    // Every reopenEvery transactions the store is closed, its raw file checked for structural
    // errors, reopened with the same options, compared with the model and probed with seeks.
    if ((t + 1) % cfg.reopenEvery == 0) {
      db.reset();
      testing::RawFile raw = testing::RawFile::load(dir.file(), cfg.pageSize);
      ASSERT_EQ(testing::FileChecker(raw).check(), "") << "after transaction " << t;
      db = testing::mustOpen(dir.file(), options);
      ASSERT_TRUE(db);
      auto reopened = testing::dump(*db);
      ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
      ASSERT_TRUE(*reopened == model) << "after reopening at transaction " << t;
      checkSeeks(*db, model, rng);
    }
  }
}

// Each instantiation is named after Config::name.
INSTANTIATE_TEST_SUITE_P(Configs, StoreModel,
                         ::testing::Values(Config{"small_pages", 1024, 300, 60, 25, 1},
                                           Config{"system_pages", 4096, 200, 200, 20, 2},
                                           Config{"big_transactions", 4096, 30, 3000, 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zova::store
