// The store's operations as the archive uses them: buckets, values, order,
// commit and roll-back, and what survives reopening.
#include <map>
#include <string>

#include "support/store_file.h"

namespace zova::store {
namespace {

using testing::ScratchFolder;

// Snapshots a bucket into a map, with nested buckets shown as nullopt. The walk's status is only
// checked with EXPECT, so a failure still returns the partial map.
std::map<std::string, std::optional<std::string>> contents(Bucket& b) {
  std::map<std::string, std::optional<std::string>> out;
  auto st = b.forEach([&](std::string_view k, std::optional<std::string_view> v) {
    out[std::string(k)] = v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    return Status{};
  });
  EXPECT_TRUE(st.has_value());
  return out;
}

// The first store is opened and closed in the inner scope, so the second open reads only what
// reached the file. An empty value must read back as present with size 0, and a key put then
// deleted in the same transaction must be absent.
TEST(StoreApi, PutGetDeleteAcrossReopen) {
  ScratchFolder dir;
  {
    auto db = testing::mustOpen(dir.file());
    ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
      auto b = tx.createBucketIfNotExists("current");
      if (!b) return fail(b.error());
      if (auto st = (*b)->put("current", R"({"UID":7})"); !st) return st;
      if (auto st = (*b)->put("empty", ""); !st) return st;
      if (auto st = (*b)->put("gone", "x"); !st) return st;
      return (*b)->del("gone");
    }));
  }
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    Bucket* b = tx.bucket("current");
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return {};
    EXPECT_EQ(b->get("current"), std::optional<std::string_view>(R"({"UID":7})"));
    auto empty = b->get("empty");
    EXPECT_TRUE(empty.has_value());  // present and empty, not absent
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_FALSE(b->get("gone").has_value());
    EXPECT_FALSE(b->get("missing").has_value());
    EXPECT_EQ(tx.bucket("nope"), nullptr);
    // A view transaction reports itself as read-only.
    EXPECT_FALSE(tx.writable());
    return {};
  }));
}

TEST(StoreApi, FailedUpdateRollsBackEverything) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    auto b = tx.createBucketIfNotExists("rows");
    return (*b)->put("1", "one");
  }));
  // The puts and the bucket creation succeed, but the callback returns an error, so none of them
  // may persist. The error text is passed through unchanged as the update's result.
  auto st = db->update([](Tx& tx) -> Status {
    Bucket* b = tx.bucket("rows");
    (void)b->put("1", "changed");
    (void)b->put("2", "two");
    (void)tx.createBucketIfNotExists("other");
    return fail("stop");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "stop");
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    Bucket* b = tx.bucket("rows");
    EXPECT_EQ(b->get("1"), std::optional<std::string_view>("one"));
    EXPECT_FALSE(b->get("2").has_value());
    EXPECT_EQ(tx.bucket("other"), nullptr);
    return {};
  }));
}

// A key is either a nested bucket or a value, never both. put or del on a bucket's key and
// creating a bucket over a value key fail with kIncompatibleValue, while get and bucket quietly
// return nothing. Asking for an existing bucket returns the same pointer. A name containing "/" is
// an ordinary key.
TEST(StoreApi, NestedBucketsAndIncompatibleValues) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    auto scope = tx.createBucketIfNotExists("u7/kho-12");
    auto rows = (*scope)->createBucketIfNotExists("rows");
    EXPECT_TRUE(rows.has_value());
    // Asking again gives the same bucket.
    EXPECT_EQ(*(*scope)->createBucketIfNotExists("rows"), *rows);
    EXPECT_EQ((*scope)->bucket("rows"), *rows);
    EXPECT_TRUE((*rows)->put("42", "{}").has_value());
    EXPECT_TRUE((*scope)->put("updated", "2025-03-05T08:09:10Z").has_value());

    auto put = (*scope)->put("rows", "value");
    EXPECT_FALSE(put.has_value());
    EXPECT_TRUE(put.error().is(kIncompatibleValue));
    EXPECT_EQ(put.error().text(), "incompatible value");
    EXPECT_TRUE((*scope)->del("rows").error().is(kIncompatibleValue));
    EXPECT_TRUE((*scope)->createBucketIfNotExists("updated").error().is(kIncompatibleValue));
    EXPECT_FALSE((*scope)->get("rows").has_value());  // a bucket has no value
    EXPECT_EQ((*scope)->bucket("updated"), nullptr);  // a value is no bucket
    return {};
  }));
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    Bucket* scope = tx.bucket("u7/kho-12");
    auto all = contents(*scope);
    EXPECT_EQ(all.size(), 2u);
    // forEach reports a nested bucket with no value, so the map holds nullopt for "rows".
    EXPECT_FALSE(all["rows"].has_value());
    EXPECT_EQ(all["updated"], "2025-03-05T08:09:10Z");
    EXPECT_EQ(scope->bucket("rows")->get("42"), std::optional<std::string_view>("{}"));
    return {};
  }));
}

// Every change in a view fails, yet the view itself succeeds because the callback returns success.
TEST(StoreApi, ReadOnlyTransactionsRefuseChanges) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    if (auto b = tx.createBucketIfNotExists("b"); !b) return fail(b.error());
    return {};
  }));
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    EXPECT_FALSE(tx.createBucketIfNotExists("c").has_value());
    Bucket* b = tx.bucket("b");
    EXPECT_FALSE(b->put("k", "v").has_value());
    EXPECT_FALSE(b->del("k").has_value());
    EXPECT_FALSE(b->createBucketIfNotExists("n").has_value());
    return {};
  }));
}

// An empty key is refused both for values and for buckets. 32768 bytes is the longest key
// accepted; 32769 fails. Moving the store into db2 and resetting it closes the file, so the reopen
// reads the long key back from disk.
TEST(StoreApi, KeyAndValueLimits) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    Bucket* b = *tx.createBucketIfNotExists("b");
    EXPECT_FALSE(b->put("", "v").has_value());
    EXPECT_FALSE(tx.createBucketIfNotExists("").has_value());
    EXPECT_TRUE(b->put(std::string(32768, 'k'), "longest key").has_value());
    EXPECT_FALSE(b->put(std::string(32769, 'k'), "v").has_value());
    return {};
  }));
  auto db2 = std::move(db);
  db2.reset();
  db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    EXPECT_EQ(tx.bucket("b")->get(std::string(32768, 'k')), std::optional<std::string_view>("longest key"));
    return {};
  }));
}

// Keys are inserted in reverse and must come back in unsigned byte order, so 0x80 and 0xff sort
// after 0x7f, not before "a". seek lands on the first key at or after its argument: "aa" gives
// "ab". "\xff\x00" sorts after "\xff", so nothing follows it; the explicit length is needed to
// keep the NUL byte.
TEST(StoreApi, CursorWalksInUnsignedByteOrder) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  const std::vector<std::string> keys = {"a", "ab", "b", std::string("\x7f"), std::string("\x80"), std::string("\xff")};
  ZOVA_ASSERT_OK(db->update([&](Tx& tx) -> Status {
    Bucket* b = *tx.createBucketIfNotExists("b");
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      if (auto st = b->put(*it, "v" + *it); !st) return st;
    }
    return {};
  }));
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    Cursor c = tx.bucket("b")->cursor();
    std::vector<std::string> seen;
    for (auto e = c.first(); e; e = c.next()) {
      seen.emplace_back(e->key);
      EXPECT_EQ(e->value, std::optional<std::string_view>("v" + std::string(e->key)));
    }
    EXPECT_EQ(seen, keys);
    EXPECT_FALSE(c.next().has_value());  // stays at the end

    auto e = c.seek("aa");
    EXPECT_TRUE(e && e->key == "ab");
    e = c.seek("b");
    EXPECT_TRUE(e && e->key == "b");
    EXPECT_FALSE(c.seek(std::string("\xff\x00", 2)).has_value());
    return {};
  }));
}

// The walk visits a, b and c, then stops on c's error. That error becomes the view's result.
TEST(StoreApi, ForEachStopsAtTheFirstError) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    Bucket* b = *tx.createBucketIfNotExists("b");
    for (char c = 'a'; c <= 'e'; ++c) (void)b->put(std::string(1, c), "");
    return {};
  }));
  int visited = 0;
  auto st = db->view([&](Tx& tx) -> Status {
    return tx.bucket("b")->forEach([&](std::string_view k, std::optional<std::string_view>) -> Status {
      ++visited;
      if (k == "c") return fail("enough");
      return {};
    });
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "enough");
  EXPECT_EQ(visited, 3);
}

// 7919 shares no factor with 20000, so i*7919 % 20000 visits every number below 20000 once: all
// keys are distinct and inserted out of order. Values range from 0 to 299 bytes. The second update
// deletes 9 of every 10 keys, leaving the 2000 keys with i % 10 == 0.
TEST(StoreApi, ManyKeysSplitAndMergeAndReadBack) {
  ScratchFolder dir;
  constexpr int kKeys = 20000;
  auto key = [](int i) { return "key-" + std::to_string(i * 7919 % kKeys); };
  auto value = [](int i) { return std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)); };
  {
    auto db = testing::mustOpen(dir.file());
    ZOVA_ASSERT_OK(db->update([&](Tx& tx) -> Status {
      Bucket* b = *tx.createBucketIfNotExists("b");
      for (int i = 0; i < kKeys; ++i) {
        if (auto st = b->put(key(i), value(i)); !st) return st;
      }
      return {};
    }));
    // Delete most of them in a second transaction: nodes merge.
    ZOVA_ASSERT_OK(db->update([&](Tx& tx) -> Status {
      Bucket* b = tx.bucket("b");
      for (int i = 0; i < kKeys; ++i) {
        if (i % 10 != 0) {
          if (auto st = b->del(key(i)); !st) return st;
        }
      }
      return {};
    }));
  }
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    Bucket* b = tx.bucket("b");
    std::map<std::string, std::string> expected;
    for (int i = 0; i < kKeys; i += 10) expected[key(i)] = value(i);
    std::map<std::string, std::string> seen;
    std::string last;
    auto st = b->forEach([&](std::string_view k, std::optional<std::string_view> v) -> Status {
      EXPECT_LT(last, std::string(k));
      last = k;
      // "?" marks a nested bucket, which would not match any expected value.
      seen[std::string(k)] = std::string(v.value_or("?"));
      return {};
    });
    EXPECT_TRUE(st.has_value());
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(b->get(key(1)).has_value());
    EXPECT_EQ(b->get(key(10)), std::optional<std::string_view>(value(10)));
    return {};
  }));
}

// Each of the 3000 values grows from 3 to 300 bytes during the walk. Entries may be visited twice
// or skipped, so the check asks only that all 3000 keys remain and each holds either the old or
// the new value.
TEST(StoreApi, ChangingABucketWhileWalkingItKeepsEveryEntry) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  constexpr int kKeys = 3000;
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    Bucket* b = *tx.createBucketIfNotExists("b");
    for (int i = 0; i < kKeys; ++i) {
      if (auto st = b->put("k" + std::to_string(10000 + i), "old"); !st) return st;
    }
    return {};
  }));
  // Growing every value while walking splits the nodes under the walk; it
  // may skip or repeat entries but must not lose or damage any.
  ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
    Bucket* b = tx.bucket("b");
    return b->forEach([&](std::string_view k, std::optional<std::string_view>) -> Status {
      return b->put(std::string(k), std::string(300, 'n'));
    });
  }));
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    auto all = contents(*tx.bucket("b"));
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kKeys));
    for (const auto& [k, v] : all) EXPECT_TRUE(v == "old" || v == std::string(300, 'n')) << k;
    return {};
  }));
}

// After close, both view and update fail with kClosed, and a second close still succeeds.
TEST(StoreApi, ClosedStoreRefusesTransactions) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->close());
  auto st = db->view([](Tx&) { return Status{}; });
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().is(kClosed));
  EXPECT_TRUE(db->update([](Tx&) { return Status{}; }).error().is(kClosed));
  ZOVA_ASSERT_OK(db->close());  // twice is harmless
}

}  // namespace
}  // namespace zova::store
