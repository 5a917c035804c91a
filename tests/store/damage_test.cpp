// Damaged and hostile files: each gives an error, never a crash, a hang or
// a read outside the mapping (the address sanitizer build checks the last).
#include <cstring>
#include <functional>
#include <random>

#include "hostile_file.h"
#include "model.h"
#include "raw_file.h"
#include "scale.h"

namespace zova::store {
namespace {

using testing::RawFile;

using testing::locate;
using testing::makeBase;
using testing::P;
using testing::Places;

// Opens the file, reads everything, then changes every bucket; the first
// error on the way, or success.
Status exercise(const std::string& path) {
  // Opens, dumps the whole store, then in one update changes every top-level bucket and deletes
  // from its "rows" bucket. The first error on the way is returned, and a failed update does not
  // commit.
  auto db = open(path);
  if (!db) return fail(db.error());
  auto all = testing::dump(**db);
  if (!all) return fail(all.error());
  return (*db)->update([](Tx& tx) -> Status {
    return tx.forEach([](std::string_view, Bucket& b) -> Status {
      // Errors of kind kIncompatibleValue are let through here; any other error ends the walk and
      // is returned.
      if (auto st = b.put("k0500", "changed"); !st && !st.error().is(kIncompatibleValue)) return st;
      if (auto st = b.del("k0001"); !st && !st.error().is(kIncompatibleValue)) return st;
      if (Bucket* rows = b.bucket("rows")) {
        // Deletes every third key, k10000, k10003, ... k11998: 667 keys in all.
        for (int i = 0; i < 2000; i += 3) {
          if (auto st = rows->del("k" + std::to_string(10000 + i)); !st) return st;
        }
      }
      return {};
    });
  });
}

TEST(StoreDamage, TargetedDamageGivesAnError) {
  testing::ScratchFolder dir;
  const std::string base = dir.file("base.db");
  makeBase(base);
  RawFile pristine = RawFile::load(base);
  const Places at = locate(pristine);
  // The base file is changed by this call, but every case starts from pristine, which was loaded
  // before.
  ZOVA_ASSERT_OK(exercise(base));  // the undamaged file works

  using Damage = std::function<void(RawFile&)>;
  auto set32 = [](RawFile& f, std::size_t o, std::uint32_t v) { testing::setField(f.bytes(), o, v); };
  auto set64 = [](RawFile& f, std::size_t o, std::uint64_t v) { testing::setField(f.bytes(), o, v); };
  auto set16 = [](RawFile& f, std::size_t o, std::uint16_t v) { testing::setField(f.bytes(), o, v); };
  // A page's byte offset is its id times P. The writes below use this page layout: id at 0, type
  // at 8, count at 10, elements from 16. Within an element, the key position (from the element) is
  // at 4, the key size at 8 and the value size at 12. In a branch element, the 64-bit field at 8
  // holds a page id.
  const std::size_t branch = at.rowsRoot * P;
  const std::size_t leaf = at.rowsLeaf * P;
  const std::vector<std::pair<const char*, Damage>> cases = {
      {"branch points at itself", [&](RawFile& f) { set64(f, branch + 16 + 8, at.rowsRoot); }},
      {"branch points past the end", [&](RawFile& f) { set64(f, branch + 16 + 8, at.highWater + 100); }},
      {"branch points at a meta page", [&](RawFile& f) { set64(f, branch + 16 + 8, 1); }},
      {"branch points at the freelist", [&](RawFile& f) { set64(f, branch + 16 + 8, at.freelist); }},
      {"branch has no elements", [&](RawFile& f) { set16(f, branch + 10, 0); }},
      {"page of unknown type", [&](RawFile& f) { set16(f, branch + 8, 0x08); }},
      {"count beyond the page", [&](RawFile& f) { set16(f, leaf + 10, 60000); }},
      {"key outside the page", [&](RawFile& f) { set32(f, leaf + 16 + 4, 0x7FFFFFFF); }},
      {"value size beyond the page", [&](RawFile& f) { set32(f, leaf + 16 + 12, 0xFFFFFFF0); }},
      {"page carries another id", [&](RawFile& f) { set64(f, leaf, at.rowsLeaf + 1); }},
      {"overflow past the end", [&](RawFile& f) { set32(f, at.filesLeaf * P + 12, 0xFFFFFFFF); }},
      {"nested bucket root past the end", [&](RawFile& f) { set64(f, at.rowsValue, at.highWater + 5); }},
      {"nested bucket value too short", [&](RawFile& f) { set32(f, at.rowsEntry + 12, 8); }},
      {"inline bucket image cut short", [&](RawFile& f) { set32(f, at.currentEntry + 12, 20); }},
      {"inline bucket count beyond its value",
       [&](RawFile& f) {
         auto cur = f.entriesAt(at.currentEntry - (at.currentEntry % P));
         (void)cur;
         // The inline image starts at the element plus its key position plus its key size. Its
         // leaf header follows a 16-byte bucket header, so +16+10 reaches the leaf's count.
         std::size_t value = at.currentEntry + testing::field<std::uint32_t>(f.bytes(), at.currentEntry + 4) +
                             testing::field<std::uint32_t>(f.bytes(), at.currentEntry + 8);
         set16(f, value + 16 + 10, 500);
       }},
      {"freelist count beyond its page", [&](RawFile& f) { set16(f, at.freelist * P + 10, 0xFFFE); }},
      {"freelist id past the end", [&](RawFile& f) { set64(f, at.freelist * P + 16, at.highWater + 1); }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    // Each case damages a fresh copy of the pristine bytes.
    RawFile f = pristine;
    damage(f);
    std::string path = dir.file("damaged.db");
    testing::writeBytes(path, f.bytes());
    auto st = exercise(path);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().is(kInvalid)) << st.error().text();
    // A refused change leaves the file as it was.
    EXPECT_TRUE(testing::readBytes(path) == f.bytes());
  }
}

TEST(StoreDamage, TruncatedFilesAreRefused) {
  testing::ScratchFolder dir;
  const std::string base = dir.file("base.db");
  makeBase(base);
  auto bytes = testing::readBytes(base);
  RawFile f(bytes, P);
  // Bytes up to the newest commit's high water mark.
  const std::uint64_t used = f.current().highWater * P;
  // The sizes: 100 is under one page, P + 100 cuts page 1 short, 3 * P keeps three whole pages,
  // and used / 2 cuts into the data.
  for (std::size_t size : {std::size_t{100}, std::size_t{P} + 100, std::size_t{3} * P, std::size_t(used / 2)}) {
    SCOPED_TRACE(size);
    std::string path = dir.file("cut.db");
    testing::writeBytes(path,
                        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
    auto db = open(path);
    ASSERT_FALSE(db.has_value());
    EXPECT_TRUE(db.error().is(kInvalid)) << db.error().text();
  }
  // Cut just below the newest commit's pages: the older commit, whose pages
  // all lie in what is left, is still there.
  std::string path = dir.file("cut.db");
  testing::writeBytes(path,
                      std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used - 1)));
  // Either outcome passes: the older commit, which has no "updated" key, or a kInvalid refusal.
  auto db = open(path);
  if (db) {
    ZOVA_ASSERT_OK((*db)->view([](Tx& tx) -> Status {
      EXPECT_FALSE(tx.bucket("scope")->get("updated").has_value());
      return {};
    }));
  } else {
    EXPECT_TRUE(db.error().is(kInvalid)) << db.error().text();
  }
}

TEST(StoreDamage, RandomDamageNeverCrashesOrHangs) {
  testing::ScratchFolder dir;
  const std::string base = dir.file("base.db");
  makeBase(base);
  RawFile pristine = RawFile::load(base);
  const std::uint64_t pages = pristine.current().highWater;
  std::mt19937_64 rng(5);
  const int rounds = testing::scaled(300);
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    RawFile f = pristine;
    for (int hits = 1 + static_cast<int>(rng() % 4); hits > 0; --hits) {
      // Pages 0 and 1, the meta pages, are left alone; the page picked lies in 2..pages-1.
      std::size_t page = 2 + rng() % (pages - 2);
      // Mostly headers and elements, where damage matters most.
      std::size_t offset = page * P + (rng() % 3 == 0 ? rng() % P : rng() % 64);
      switch (rng() % 3) {
        // Flips one bit.
        case 0: f.bytes()[offset] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1:
          // Writes a random 32-bit word at the offset rounded down to a multiple of 4; 4103
          // becomes 4100.
          testing::setField<std::uint32_t>(f.bytes(), offset & ~std::size_t{3}, static_cast<std::uint32_t>(rng()));
          break;
        default:
          // Writes a small 16-bit value, 0..63, at the offset rounded down to even, where type and
          // count fields sit.
          testing::setField<std::uint16_t>(f.bytes(), offset & ~std::size_t{1}, static_cast<std::uint16_t>(rng() % 64));
          break;
      }
    }
    std::string path = dir.file("fuzz.db");
    testing::writeBytes(path, f.bytes());
    // A round that runs 10 seconds or more counts as a hang.
    auto start = std::chrono::steady_clock::now();
    auto st = exercise(path);
    if (!st) {
      ++refused;
    } else {
      // What was accepted and changed opens again.
      auto again = open(path);
      EXPECT_TRUE(again.has_value()) << "round " << round << ": " << again.error().text();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "round " << round;
  }
  EXPECT_GT(refused, rounds / 10);  // the damage was real
}

// The tests that place bytes by hand open with page size P, so the offsets they compute match the
// file.
Options pages() {
  Options o;
  o.pageSize = P;
  return o;
}

// A value that holds `levels` inline buckets, each inside the one before
// ("n" in "n" in ...), the innermost empty: 49 bytes a level.
std::string nestedInlineBuckets(int levels) {
  // 16 + 16 + 16 + 1 = 49 bytes a level; 200000 levels take 9.8 MB.
  constexpr std::size_t kLevel = 16 + 16 + 16 + 1;  // bucket header, leaf header, one element, its key
  auto u16 = [](std::string& s, std::size_t at, std::uint16_t v) { std::memcpy(s.data() + at, &v, sizeof v); };
  auto u32 = [](std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, sizeof v); };
  // The extra 32 bytes are for the innermost level: a zeroed bucket header and an empty leaf
  // header.
  std::string value(kLevel * levels + 32, '\0');  // the innermost: header, then an empty leaf
  // Level k starts at 49k: a 16-byte bucket header, the leaf header at +16, its one element at
  // +32, the key "n" at +48, and the next level at +49.
  for (int level = 0; level <= levels; ++level) {
    const std::size_t at = kLevel * level;
    u16(value, at + 16 + 8, 0x02);  // a leaf
    if (level == levels) break;
    u16(value, at + 16 + 10, 1);
    u32(value, at + 32 + 0, 1);   // a nested bucket
    u32(value, at + 32 + 4, 16);  // its key right after the element
    u32(value, at + 32 + 8, 1);   // key size
    // Each value runs to the end of the string. For levels = 1 the size is 81, and level 0's value
    // is 81 - 0 - 49 = 32 bytes, the innermost image.
    u32(value, at + 32 + 12, static_cast<std::uint32_t>(value.size() - at - kLevel));
    value[at + 48] = 'n';
  }
  return value;
}

TEST(StoreDamage, DeeplyNestedInlineBucketsOpenWithoutExhaustingTheStack) {
  testing::ScratchFolder dir;
  const std::string path = dir.file();
  const int levels = 200000;  // about 10 MB
  {
    auto db = testing::mustOpen(path, pages());
    ZOVA_ASSERT_OK(db->update(
        [&](Tx& tx) { return (*tx.createBucketIfNotExists("top"))->put("deep", nestedInlineBuckets(levels)); }));
  }
  RawFile f = RawFile::load(path);
  auto top = f.find(f.current().root, "top");
  ASSERT_TRUE(top);
  // "top"'s value begins with the 64-bit page id of its root, and "deep" is looked up there.
  auto deep =
      f.find(testing::field<std::uint64_t>(std::vector<std::uint8_t>(top->value.begin(), top->value.end()), 0), "deep");
  ASSERT_TRUE(deep);
  // Sets the element's first 32-bit word to 1, the same word nestedInlineBuckets sets on its
  // nested buckets.
  testing::setField<std::uint32_t>(f.bytes(), deep->element, 1);  // the value becomes a bucket
  // Without a stored freelist, open walks every bucket to find the free pages.
  const int page = f.meta(0).txid > f.meta(1).txid ? 0 : 1;
  testing::setField<std::uint64_t>(f.bytes(), std::size_t{P} * page + 16 + 32, ~std::uint64_t{0});
  // Recomputes the checksum so the edited meta page is still accepted.
  f.fixChecksum(page);
  testing::writeBytes(path, f.bytes());

  // Opening must get through all 200000 levels, since nothing has read the deep value before this
  // point.
  auto db = testing::mustOpen(path);
  ASSERT_TRUE(db);
  // The nesting is sound, so every level opens.
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    Bucket* b = tx.bucket("top")->bucket("deep");
    // Stops early only when a level is missing, which the check below then catches.
    for (int level = 0; level < levels && b != nullptr; ++level) b = b->bucket("n");
    EXPECT_NE(b, nullptr);
    return {};
  }));
}

TEST(StoreDamage, TopLevelBucketThatALookupMissesFailsTheWalk) {
  using Damage = std::function<void(RawFile&, const testing::RawEntry&)>;
  const std::vector<std::pair<const char*, Damage>> cases = {
      {"keys out of order", [](RawFile& f, const testing::RawEntry& e) { f.bytes()[e.valueAt - 5] = 'z'; }},
      {"empty key",
       [](RawFile& f, const testing::RawEntry& e) {
         // The key shrinks to nothing and its value stays where it is.
         auto pos = testing::field<std::uint32_t>(f.bytes(), e.element + 4);
         // Moving the key position forward by the key size keeps position plus size, where the
         // value begins, unchanged.
         testing::setField<std::uint32_t>(f.bytes(), e.element + 4, pos + static_cast<std::uint32_t>(e.key.size()));
         testing::setField<std::uint32_t>(f.bytes(), e.element + 8, 0);
       }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    testing::ScratchFolder dir;
    {
      auto db = testing::mustOpen(dir.file(), pages());
      ZOVA_ASSERT_OK(db->update([](Tx& tx) -> Status {
        if (auto st = (*tx.createBucketIfNotExists("alpha"))->put("k", "a"); !st) return st;
        return (*tx.createBucketIfNotExists("beta"))->put("k", "b");
      }));
    }
    RawFile f = RawFile::load(dir.file());
    auto alpha = f.find(f.current().root, "alpha");
    ASSERT_TRUE(alpha);
    damage(f, *alpha);
    testing::writeBytes(dir.file(), f.bytes());

    // Opening still succeeds; the damage shows only when a walk reaches the damaged entry.
    auto db = testing::mustOpen(dir.file());
    ASSERT_TRUE(db);
    auto all = testing::dump(*db);
    ASSERT_FALSE(all.has_value());
    EXPECT_TRUE(all.error().is(kInvalid)) << all.error().text();
    // A writer that meets it does not commit.
    auto st =
        db->update([](Tx& tx) { return tx.forEach([](std::string_view, Bucket& b) { return b.put("k", "x"); }); });
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().is(kInvalid)) << st.error().text();
  }
}

TEST(StoreDamage, FreelistThatListsPagesInUseIsRebuiltAtOpen) {
  testing::ScratchFolder dir;
  const std::string base = dir.file("base.db");
  makeBase(base);
  RawFile pristine = RawFile::load(base);
  const Places at = locate(pristine);
  // The byte offset of the freelist page's first page id. ids + 8 is the second id, which exists
  // because the count is at least 2.
  const std::size_t ids = at.freelist * P + 16;
  ASSERT_GE(pristine.header(at.freelist).count, 2);
  // Kept for the duplicate case, which copies it into the second slot.
  auto firstFree = testing::field<std::uint64_t>(pristine.bytes(), ids);

  const std::vector<std::pair<const char*, std::function<void(RawFile&)>>> cases = {
      {"a live branch page", [&](RawFile& f) { testing::setField(f.bytes(), ids, at.rowsRoot); }},
      {"a live leaf page", [&](RawFile& f) { testing::setField(f.bytes(), ids + 8, at.rowsLeaf); }},
      {"the freelist's own page", [&](RawFile& f) { testing::setField(f.bytes(), ids, at.freelist); }},
      {"a meta page", [&](RawFile& f) { testing::setField(f.bytes(), ids, std::uint64_t{1}); }},
      {"a page twice", [&](RawFile& f) { testing::setField(f.bytes(), ids + 8, firstFree); }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    RawFile f = pristine;
    damage(f);
    const std::string path = dir.file("damaged.db");
    testing::writeBytes(path, f.bytes());
    {
      auto db = testing::mustOpen(path);
      ASSERT_TRUE(db);
      // The repaired freelist is on the disk before the first write begins.
      ZOVA_ASSERT_OK(db->update([&](Tx&) -> Status {
        EXPECT_EQ(testing::FileChecker(RawFile::load(path)).check(), "");
        EXPECT_GT(RawFile::load(path).current().txid, pristine.current().txid);
        return {};
      }));
      // Commits that take free pages leave every entry intact.
      for (int round = 0; round < 4; ++round) {
        ZOVA_ASSERT_OK(db->update([&](Tx& tx) -> Status {
          Bucket* rows = tx.bucket("scope")->bucket("rows");
          // Round r rewrites the keys whose index is r mod 7, so four rounds cover residues 0..3.
          for (int i = round; i < 2000; i += 7) {
            if (auto st = rows->put("k" + std::to_string(10000 + i), std::string(100, 's')); !st) return st;
          }
          return {};
        }));
      }
    }
    EXPECT_EQ(testing::FileChecker(RawFile::load(path)).check(), "");
    auto db = testing::mustOpen(path);
    ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
      Bucket* rows = tx.bucket("scope")->bucket("rows");
      for (int i = 0; i < 2000; ++i) {
        auto v = rows->get("k" + std::to_string(10000 + i));
        // Residues 0..3 hold the new 's' values; residues 4..6 keep the 'r' values the base file
        // had.
        EXPECT_EQ(v, std::optional<std::string_view>(std::string(100, i % 7 < 4 ? 's' : 'r'))) << i;
      }
      // The other nested bucket of "scope" also survives the reuse of pages from the rebuilt
      // freelist.
      EXPECT_EQ(tx.bucket("scope")->bucket("files")->get("original"),
                std::optional<std::string_view>(std::string(20000, 'f')));
      return {};
    }));
  }
}

}  // namespace
}  // namespace zova::store
