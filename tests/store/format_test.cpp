// The file's bytes where the layout is the point: a new file, the meta
// pages alternating, inline and paged buckets, overflow pages, large
// freelists, and opening damaged or unusual files.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <random>

#include "fault_file.h"
#include "raw_file.h"
#include "store/layout.h"

namespace zova::store {
namespace {

using testing::RawFile;
using testing::ScratchFolder;

// Builds Options that set nothing but the page size; an existing file keeps the page size it was
// made with, as PageSizeIsFoundAtALaterOffset shows.
Options pages(std::uint32_t size) {
  Options o;
  o.pageSize = size;
  return o;
}

// Puts every pair into one bucket in a single write transaction, creating the bucket on the way.
// The first put that fails ends the callback with its status, so none of the pairs are committed.
Status putAll(DB& db, const std::string& bucket, const std::vector<std::pair<std::string, std::string>>& kv) {
  return db.update([&](Tx& tx) -> Status {
    auto b = tx.createBucketIfNotExists(bucket);
    if (!b) return fail(b.error());
    for (const auto& [k, v] : kv) {
      if (auto st = (*b)->put(k, v); !st) return st;
    }
    return {};
  });
}

// Reads one value in a read transaction. It gives nullopt when the bucket or the key is missing.
// The view is copied into a std::string inside the callback, so the result outlives the
// transaction.
std::optional<std::string> getOne(DB& db, const std::string& bucket, const std::string& key) {
  std::optional<std::string> out;
  auto st = db.view([&](Tx& tx) -> Status {
    if (Bucket* b = tx.bucket(bucket)) {
      if (auto v = b->get(key)) out = std::string(*v);
    }
    return {};
  });
  // A failed view is reported, but the function still returns whatever out holds, usually nullopt.
  EXPECT_TRUE(st.has_value()) << st.error().text();
  return out;
}

// The system's memory page size, asked of the system itself.
std::uint32_t systemPageSizeAsked() {
#ifdef _WIN32
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  // sysconf returns a long; the cast assumes the page size fits 32 bits, as every usual value
  // does.
  return static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE));
#endif
}

TEST(StoreFormat, NewFileIsFourPagesInThirtyTwoKiB) {
  ScratchFolder dir;
  // The file is opened with default options, so its page size must come out as the system's.
  // RawFile is then read with that page size.
  const std::uint32_t P = systemPageSizeAsked();
  ASSERT_TRUE(testing::mustOpen(dir.file()));
  RawFile f = RawFile::load(dir.file(), P);
  // A new file is at least 32 KiB and at least four pages long. With P = 4096 that is 32768 bytes,
  // of which only the first four pages are used. With P = 16384 it is 65536 bytes.
  ASSERT_EQ(f.bytes().size(), std::max<std::size_t>(32768, 4 * std::size_t{P}));

  // Both metas are written at once. Meta m has page id m and txid m. Its root is page 3 and its
  // freelist is page 2. Its highWater of 4 is the first page never handed out.
  for (int m = 0; m < 2; ++m) {
    auto h = f.header(m);
    EXPECT_EQ(h.id, static_cast<std::uint64_t>(m));
    EXPECT_EQ(h.flags, 0x04);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.overflow, 0u);
    auto meta = f.meta(m);
    EXPECT_EQ(meta.magic, 0xED0CDAEDu);
    EXPECT_EQ(meta.version, 2u);
    EXPECT_EQ(meta.pageSize, P);
    EXPECT_EQ(meta.flags, 0u);
    EXPECT_EQ(meta.root, 3u);
    EXPECT_EQ(meta.sequence, 0u);
    EXPECT_EQ(meta.freelist, 2u);
    EXPECT_EQ(meta.highWater, 4u);
    EXPECT_EQ(meta.txid, static_cast<std::uint64_t>(m));
    EXPECT_TRUE(f.checksumOk(m));
  }
  // Page 2 is the empty freelist, page 3 the empty root leaf. Their flags are the ones the
  // freelist and leaf pages carry throughout these tests.
  auto fl = f.header(2);
  EXPECT_EQ(fl.id, 2u);
  EXPECT_EQ(fl.flags, 0x10);
  EXPECT_EQ(fl.count, 0);
  auto root = f.header(3);
  EXPECT_EQ(root.id, 3u);
  EXPECT_EQ(root.flags, 0x02);
  EXPECT_EQ(root.count, 0);
  // Nothing but the headers and meta records is set.
  for (std::size_t i = 0; i < f.bytes().size(); ++i) {
    // A 16-byte page header sits on pages 0 to 3. A 64-byte meta record follows it on pages 0 and
    // 1, up to byte 80. Every other byte, pages 4 and on included, must be zero.
    std::size_t inPage = i % P;
    std::size_t page = i / P;
    bool header = page < 4 && inPage < 16;
    bool meta = page < 2 && inPage < 80;
    if (!header && !meta) {
      ASSERT_EQ(f.bytes()[i], 0) << "byte " << i;
    }
  }
}

TEST(StoreFormat, MetaPagesAlternateWithTheTransactionId) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file(), pages(4096));
  // The first commit is txid 2, and its meta goes on page txid % 2 = 0.
  ZOVA_ASSERT_OK(putAll(*db, "current", {{"current", "{}"}}));
  RawFile f = RawFile::load(dir.file());
  EXPECT_EQ(f.meta(0).txid, 2u);
  EXPECT_EQ(f.header(0).id, 0u);
  EXPECT_EQ(f.header(0).flags, 0x04);
  EXPECT_EQ(f.meta(1).txid, 1u);  // the previous commit stays on page 1
  EXPECT_TRUE(f.checksumOk(0));
  auto m = f.meta(0);
  EXPECT_LT(m.root, m.highWater);
  EXPECT_LT(m.freelist, m.highWater);
  EXPECT_NE(m.root, 3u);  // copied on write: the old root page is released
  // The top-level entry for the bucket "current" carries flag 1, where a plain key/value would
  // not.
  auto entry = f.find(m.root, "current");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->flags, 1u);

  // Txid 3 is odd, so it lands on page 1 and leaves txid 2 on page 0 as the fallback.
  ZOVA_ASSERT_OK(putAll(*db, "current", {{"current", "{\"UID\":1}"}}));
  f = RawFile::load(dir.file());
  EXPECT_EQ(f.meta(1).txid, 3u);
  EXPECT_EQ(f.header(1).id, 1u);
  EXPECT_EQ(f.meta(0).txid, 2u);
}

TEST(StoreFormat, BrokenNewerMetaFallsBackToTheOlderCommit) {
  ScratchFolder dir;
  {
    auto db = testing::mustOpen(dir.file(), pages(4096));
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "first"}}));   // txid 2, page 0
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "second"}}));  // txid 3, page 1
  }
  RawFile f = RawFile::load(dir.file());
  ASSERT_EQ(f.meta(1).txid, 3u);
  // Page 1 starts at 4096. Its meta record starts 16 bytes in, past the page header, and the
  // checksum sits at byte 56 of the record.
  f.bytes()[4096 + 16 + 56] ^= 0xFF;  // the checksum of the newer meta
  testing::writeBytes(dir.file(), f.bytes());

  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);
  EXPECT_EQ(getOne(*db, "b", "k"), "first");
  // The next commit goes on from the older meta and overwrites the broken one.
  ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "third"}}));
  db.reset();
  f = RawFile::load(dir.file());
  EXPECT_EQ(f.meta(1).txid, 3u);
  EXPECT_TRUE(f.checksumOk(1));
  db = testing::mustOpen(dir.file());
  EXPECT_EQ(getOne(*db, "b", "k"), "third");
}

TEST(StoreFormat, FilesWithoutAValidMetaAreRefused) {
  struct Case {
    const char* name;
    std::size_t offset;  // in each meta record
    std::uint32_t value;
    const ErrorClass* expected;
  };
  // Each field is damaged in both metas, so neither page can be fallen back on. The error class is
  // chosen by which check fails first.
  const Case cases[] = {
      {"magic", 0, 0x12345678, &kInvalid},
      {"version", 4, 3, &kVersionMismatch},
      {"checksum", 56, 0, &kChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    ASSERT_TRUE(testing::mustOpen(dir.file(), pages(4096)));
    RawFile f = RawFile::load(dir.file());
    // setField writes a value of the field's type, here uint32_t, at that byte offset in the file
    // image.
    for (int m = 0; m < 2; ++m) testing::setField(f.bytes(), std::size_t{4096} * m + 16 + c.offset, c.value);
    testing::writeBytes(dir.file(), f.bytes());
    auto db = open(dir.file());
    ASSERT_FALSE(db.has_value());
    EXPECT_TRUE(db.error().is(*c.expected)) << db.error().text();
    // The text is exactly the class name, with no detail added.
    EXPECT_EQ(db.error().text(), c.expected->name);
  }
}

// A valid checksum does not make a meta usable: it must sit on the page of
// its transaction id and describe pages inside the file.
TEST(StoreFormat, UnusableMetasAreRefusedWithThePlainText) {
  struct Case {
    const char* name;
    std::size_t offset;  // in each meta record
    std::uint64_t value;
  };
  // Offsets in the record are: 16 root, 32 freelist, 40 highWater, 48 txid. A fresh 4096-byte file
  // has 8 pages and highWater 4. So 1000 is past the end, and root 4 equals highWater rather than
  // lying below it.
  const Case cases[] = {
      {"high-water mark past the end of the file", 40, 1000},
      {"root page past the high-water mark", 16, 4},
      {"root on a meta page", 16, 1},
      {"freelist on a meta page", 32, 0},
      {"transaction id of the other page", 48, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    ASSERT_TRUE(testing::mustOpen(dir.file(), pages(4096)));
    RawFile f = RawFile::load(dir.file());
    for (int m = 0; m < 2; ++m) {
      std::size_t at = std::size_t{4096} * m + 16 + c.offset;
      // Only the txid case adds m, so each page claims an id of the wrong parity for where it
      // sits.
      testing::setField(f.bytes(), at, c.value + (c.offset == 48 ? m : 0));  // 7 on page 0, 8 on page 1
      // The checksum is recomputed so that the refusal comes from the meaning of the fields, not
      // from a checksum mismatch.
      f.fixChecksum(m);
    }
    testing::writeBytes(dir.file(), f.bytes());
    auto db = open(dir.file());
    ASSERT_FALSE(db.has_value());
    // Every case here gives the same plain text, whatever field is wrong.
    EXPECT_EQ(db.error().text(), "invalid database");
    EXPECT_TRUE(db.error().is(kInvalid));
  }
}

TEST(StoreFormat, MetaOnTheWrongPageIsNotUsed) {
  ScratchFolder dir;
  {
    auto db = testing::mustOpen(dir.file(), pages(4096));
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "first"}}));   // txid 2, page 0
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "second"}}));  // txid 3, page 1
  }
  // Page 0 claims the newest commit with an odd id: were it used, the next
  // commit (an even id) would overwrite it in place.
  RawFile f = RawFile::load(dir.file());
  // Txid 5 beats page 1's txid 3, so page 0 would win on the number alone. It is odd, though, and
  // belongs on page 1, so it must be ignored.
  testing::setField<std::uint64_t>(f.bytes(), 16 + 48, 5);
  f.fixChecksum(0);
  testing::writeBytes(dir.file(), f.bytes());

  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);
  EXPECT_EQ(getOne(*db, "b", "k"), "second");
  // The commit continues from txid 3 and gets txid 4. That id is even, so it replaces the bad
  // record on page 0.
  ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "third"}}));
  db.reset();
  f = RawFile::load(dir.file());
  EXPECT_EQ(f.meta(0).txid, 4u);
  db = testing::mustOpen(dir.file());
  EXPECT_EQ(getOne(*db, "b", "k"), "third");
}

TEST(StoreFormat, NotAStoreFileIsRefusedAndLeftAlone) {
  ScratchFolder dir;
  // One input shorter than any header and one longer than a page. Neither may be initialised over.
  for (std::string text : {std::string("hello"), std::string(10000, 'x')}) {
    testing::writeBytes(dir.file(), std::vector<std::uint8_t>(text.begin(), text.end()));
    auto db = open(dir.file());
    ASSERT_FALSE(db.has_value());
    EXPECT_TRUE(db.error().is(kInvalid)) << db.error().text();
    // Only the size is compared: open must neither grow nor truncate a file it refuses.
    EXPECT_EQ(testing::readBytes(dir.file()).size(), text.size());
  }
}

TEST(StoreFormat, PageSizeIsFoundAtALaterOffset) {
  ScratchFolder dir;
  {
    auto db = testing::mustOpen(dir.file(), pages(16384));
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "old"}}));  // txid 2 on page 0
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "new"}}));  // txid 3 on page 1
  }
  RawFile f = RawFile::load(dir.file(), 16384);
  // Offset 16 is the magic of meta page 0. Zeroing it leaves only page 1's meta, which starts
  // 16384 bytes in. That meta must then be found without knowing the page size.
  testing::setField<std::uint32_t>(f.bytes(), 16, 0);  // page 0's magic
  testing::writeBytes(dir.file(), f.bytes());
  auto db = testing::mustOpen(dir.file(), pages(4096));  // the option only applies to new files
  ASSERT_TRUE(db);
  // The value "new" comes from txid 3 on page 1, the only meta left.
  EXPECT_EQ(getOne(*db, "b", "k"), "new");
}

TEST(StoreFormat, EmptyFileIsInitialised) {
  ScratchFolder dir;
  // A zero-length file counts as new and gets the four initial pages.
  testing::writeBytes(dir.file(), {});
  auto db = testing::mustOpen(dir.file(), pages(4096));
  ASSERT_TRUE(db);
  ZOVA_ASSERT_OK(putAll(*db, "b", {{"k", "v"}}));
  EXPECT_EQ(getOne(*db, "b", "k"), "v");
}

// What a power cut during the first initialisation can leave: nothing, or
// some of the four pages with both metas still zero. Such a file never held
// data and is initialised afresh; anything else is refused and left alone.
TEST(StoreFormat, FirstInitialisationCutShortIsStartedAgain) {
  constexpr std::size_t P = 4096;
  // The bytes of a file just created with 4096-byte pages. These are the pages a restarted
  // initialisation must reproduce exactly.
  auto newFile = [] {
    ScratchFolder scratch;
    EXPECT_TRUE(testing::mustOpen(scratch.file(), pages(P)));
    return testing::readBytes(scratch.file());
  }();
  // Makes size bytes of zeros, then copies newFile's bytes from keepFrom up to the smaller of size
  // and four pages. keepFrom = 4P keeps nothing; 2P keeps the freelist and root pages but leaves
  // both metas zero.
  auto image = [&](std::size_t size, std::size_t keepFrom) {
    std::vector<std::uint8_t> out(size, 0);
    for (std::size_t i = keepFrom; i < size && i < 4 * P; ++i) out[i] = newFile[i];
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool starts;
  };
  std::vector<std::uint8_t> metaZeroTorn = image(4 * P, 2 * P);
  // Byte P + 16 is the magic of meta page 1, so this image has a meta page that is not all zero.
  metaZeroTorn[P + 16] = 0xED;  // a stray byte in meta page 1
  const Case cases[] = {
      {"four zero pages", image(4 * P, 4 * P), true},
      {"two zero pages", image(2 * P, 4 * P), true},
      {"a few zero bytes", image(100, 4 * P), true},
      {"data pages without metas", image(4 * P, 2 * P), true},
      {"half a data page without metas", image(3 * P - 512, 2 * P), true},
      {"five zero pages", image(5 * P, 5 * P), false},
      {"a meta page not all zero", metaZeroTorn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    testing::writeBytes(dir.file(), c.bytes);
    auto db = open(dir.file(), pages(P));
    if (!c.starts) {
      ASSERT_FALSE(db.has_value());
      EXPECT_EQ(db.error().text(), "invalid database");
      // A refused file must be byte-for-byte untouched.
      EXPECT_TRUE(testing::readBytes(dir.file()) == c.bytes);
      continue;
    }
    ASSERT_TRUE(db.has_value()) << db.error().text();
    // Even a short image is rebuilt to the full newFile, size included.
    EXPECT_TRUE(testing::readBytes(dir.file()) == newFile);
    ZOVA_ASSERT_OK(putAll(**db, "b", {{"k", "v"}}));
    EXPECT_EQ(getOne(**db, "b", "k"), "v");
  }
}

TEST(StoreFormat, FirstInitialisationFlushesThePagesBeforeTheMetasAndThenTheFolder) {
  ScratchFolder dir;
  auto plan = std::make_shared<testing::FaultPlan>();
  ASSERT_TRUE(testing::mustOpen(dir.file(), testing::withFaults(plan)));
  using Op = testing::FaultPlan::Op;
  // Pages 2 and 3 are written and flushed first, then both metas, then the folder. A cut before
  // the metas are flushed leaves zero metas, which FirstInitialisationCutShortIsStartedAgain
  // restarts.
  const std::vector<Op> expected = {
      {Op::kWrite, 2 * 4096, 2 * 4096}, {Op::kFlush, 0, 0}, {Op::kWrite, 0, 2 * 4096}, {Op::kFlush, 0, 0},
      {Op::kFolderFlush, 0, 0},
  };
  EXPECT_EQ(plan->log, expected);
  // Opening an existing file writes nothing.
  plan->log.clear();
  // FaultFile logs every write, flush and folder flush. An empty log therefore means open did none
  // of them.
  ASSERT_TRUE(testing::mustOpen(dir.file(), testing::withFaults(plan)));
  EXPECT_TRUE(plan->log.empty());
}

TEST(StoreFormat, MissingFreelistIsRebuiltAndWrittenAtOnce) {
  ScratchFolder dir;
  std::vector<std::pair<std::string, std::string>> kv;
  for (int i = 0; i < 2000; ++i) kv.emplace_back("k" + std::to_string(i), std::string(100, 'v'));
  {
    auto db = testing::mustOpen(dir.file(), pages(4096));
    ZOVA_ASSERT_OK(putAll(*db, "b", kv));
    // Rewriting k5 copies pages on write and frees the old ones, so the freelist is not empty.
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k5", "changed"}}));  // leaves free pages behind
  }
  RawFile f = RawFile::load(dir.file());
  // Only the newer meta, the one open will use, is altered.
  int page = f.meta(0).txid > f.meta(1).txid ? 0 : 1;
  auto before = f.meta(page);
  // Offset 32 is the freelist field. All ones stands for a missing freelist here, and the checksum
  // is then fixed so the meta stays valid.
  testing::setField<std::uint64_t>(f.bytes(), std::size_t{4096} * page + 16 + 32, ~std::uint64_t{0});
  f.fixChecksum(page);
  testing::writeBytes(dir.file(), f.bytes());

  auto db = testing::mustOpen(dir.file());
  ASSERT_TRUE(db);
  // The freelist is on the disk before the first write begins.
  ZOVA_ASSERT_OK(db->update([&](Tx&) -> Status {
    f = RawFile::load(dir.file());
    auto now = f.current();
    EXPECT_EQ(now.txid, before.txid + 1);
    EXPECT_NE(now.freelist, ~std::uint64_t{0});
    EXPECT_EQ(f.header(now.freelist).flags, 0x10);
    EXPECT_GT(f.header(now.freelist).count, 0);
    return {};
  }));
  // Writing on with the rebuilt freelist keeps every entry intact.
  for (int round = 0; round < 5; ++round) {
    ZOVA_ASSERT_OK(putAll(*db, "b", {{"k" + std::to_string(round * 300), std::string(500, 'w')}}));
  }
  db.reset();
  db = testing::mustOpen(dir.file());
  EXPECT_EQ(getOne(*db, "b", "k5"), "changed");
  EXPECT_EQ(getOne(*db, "b", "k300"), std::string(500, 'w'));
  EXPECT_EQ(getOne(*db, "b", "k1999"), std::string(100, 'v'));
}

TEST(StoreFormat, SmallBucketIsInlineAndMovesToPagesPastAQuarterPage) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file(), pages(4096));
  // Follows the root to "scope". The first 8 bytes of its value are the page of its root. It then
  // returns the raw value stored for the nested bucket "rows" on that page.
  auto nestedValue = [&] {
    RawFile f = RawFile::load(dir.file());
    auto scope = f.find(f.current().root, "scope");
    EXPECT_TRUE(scope);
    std::uint64_t root =
        testing::field<std::uint64_t>(std::vector<std::uint8_t>(scope->value.begin(), scope->value.end()), 0);
    auto rows = f.find(root, "rows");
    EXPECT_TRUE(rows);
    return rows ? rows->value : std::string();
  };
  auto update = [&](const std::string& value) {
    return db->update([&](Tx& tx) -> Status {
      auto scope = tx.createBucketIfNotExists("scope");
      if (!scope) return fail(scope.error());
      // Enough other entries that "scope" itself has pages of its own.
      for (int i = 0; i < 40; ++i) (void)(*scope)->put("pad" + std::to_string(i), std::string(40, 'p'));
      auto rows = (*scope)->createBucketIfNotExists("rows");
      if (!rows) return fail(rows.error());
      return (*rows)->put("k", value);
    });
  };
  // 16 + (16 + 1 + 991) = 1024 = P/4: still inline.
  ZOVA_ASSERT_OK(update(std::string(991, 'a')));
  std::string v = nestedValue();
  // The 1024-byte inline page follows a 16-byte bucket header, so the value is 1040 bytes long.
  ASSERT_EQ(v.size(), 16u + 16 + 16 + 1 + 991);
  // A root page of 0 in the bucket header marks the bucket as inline.
  EXPECT_EQ(testing::field<std::uint64_t>(std::vector<std::uint8_t>(v.begin(), v.end()), 0), 0u);
  // The bytes after the bucket header form a page image with its own header. That header has id 0
  // and the leaf flag.
  RawFile inlineImage(std::vector<std::uint8_t>(v.begin() + 16, v.end()), 4096);
  EXPECT_EQ(inlineImage.headerAt(0).flags, 0x02);
  EXPECT_EQ(inlineImage.headerAt(0).id, 0u);
  auto inlineEntries = inlineImage.entriesAt(0);
  ASSERT_EQ(inlineEntries.size(), 1u);
  EXPECT_EQ(inlineEntries[0].key, "k");
  EXPECT_EQ(inlineEntries[0].value, std::string(991, 'a'));

  // One byte more: the bucket gets a page of its own.
  ZOVA_ASSERT_OK(update(std::string(992, 'b')));
  v = nestedValue();
  // A paged bucket stores only its 16-byte header, whose first word is now a real page id.
  ASSERT_EQ(v.size(), 16u);
  std::uint64_t root = testing::field<std::uint64_t>(std::vector<std::uint8_t>(v.begin(), v.end()), 0);
  RawFile f = RawFile::load(dir.file());
  EXPECT_NE(root, 0u);
  EXPECT_EQ(f.header(root).flags, 0x02);
  auto paged = f.find(root, "k");
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->value, std::string(992, 'b'));
  EXPECT_EQ(getOne(*db, "scope", "pad1"), std::string(40, 'p'));
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    EXPECT_EQ(tx.bucket("scope")->bucket("rows")->get("k"), std::optional<std::string_view>(std::string(992, 'b')));
    return {};
  }));

  // And back inline when it shrinks again.
  ZOVA_ASSERT_OK(update("small"));
  v = nestedValue();
  EXPECT_EQ(testing::field<std::uint64_t>(std::vector<std::uint8_t>(v.begin(), v.end()), 0), 0u);
  // Reopening shows the inline form read back from the disk, not from memory.
  db.reset();
  db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
    EXPECT_EQ(tx.bucket("scope")->bucket("rows")->get("k"), std::optional<std::string_view>("small"));
    return {};
  }));
}

TEST(StoreFormat, ThirtyTwoMiBValueRunsIntoOverflowPages) {
  ScratchFolder dir;
  std::string big(32u << 20, '\0');
  // The value is filled 8 bytes at a time from a fixed seed. Every run writes the same bytes, and
  // no two pages of the value match.
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i < big.size(); i += 8) {
    std::uint64_t r = rng();
    std::memcpy(big.data() + i, &r, 8);
  }
  {
    auto db = testing::mustOpen(dir.file(), pages(4096));
    ZOVA_ASSERT_OK(putAll(*db, "files", {{"a", "small"}, {"original", big}, {"z", "small"}}));
  }
  RawFile f = RawFile::load(dir.file());
  auto files = f.find(f.current().root, "files");
  ASSERT_TRUE(files);
  std::uint64_t root =
      testing::field<std::uint64_t>(std::vector<std::uint8_t>(files->value.begin(), files->value.end()), 0);
  ASSERT_NE(root, 0u);
  // Find the leaf that holds the big value: one element, overflow pages.
  std::uint64_t leaf = root;
  // If the bucket's root is a branch, the child taken is the last one whose key is at or before
  // "original". Only one level is descended.
  if (f.header(root).flags == 0x01) {
    for (auto& e : f.entries(root)) {
      if (e.key <= "original") leaf = e.child;
    }
  }
  auto h = f.header(leaf);
  EXPECT_EQ(h.flags, 0x02);
  EXPECT_EQ(h.count, 1);
  // 32 MiB over 4096-byte pages gives 8192 overflow pages at least. The element header and key
  // push it a little past that.
  EXPECT_GE(h.overflow, (32u << 20) / 4096);
  auto entry = f.entries(leaf);
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0].key, "original");
  EXPECT_TRUE(entry[0].value == big);

  auto db = testing::mustOpen(dir.file());
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    auto v = tx.bucket("files")->get("original");
    EXPECT_TRUE(v.has_value());
    EXPECT_TRUE(v && *v == big);
    EXPECT_EQ(tx.bucket("files")->get("z"), std::optional<std::string_view>("small"));
    return {};
  }));
}

// The page of the leaf that holds key in the bucket named at the top level.
std::uint64_t leafPageOf(const RawFile& f, const std::string& bucket, const std::string& key) {
  // Returns 0 when the bucket is missing. The first word of the bucket's value is taken as its
  // root page.
  auto b = f.find(f.current().root, bucket);
  if (!b) return 0;
  auto page = testing::field<std::uint64_t>(std::vector<std::uint8_t>(b->value.begin(), b->value.end()), 0);
  // Descends through branch pages, at most 8 levels. It starts from the first child, for keys
  // before every separator, and then moves to the last child whose key is at or before key.
  for (int depth = 0; depth < 8 && f.header(page).flags == 0x01; ++depth) {
    auto es = f.entries(page);
    std::uint64_t next = es.front().child;
    for (const auto& e : es) {
      if (e.key <= key) next = e.child;
    }
    page = next;
  }
  return page;
}

// A new key beside a large value gets a leaf of its own: the large value's
// pages are not copied, whether its leaf is the bucket's root or a child.
TEST(StoreFormat, NewKeyBesideALargeValueLeavesItsPagesAlone) {
  ScratchFolder dir;
  auto db = testing::mustOpen(dir.file(), pages(4096));
  // 30000 bytes does not fit one 4096-byte page, so this value's leaf has overflow pages.
  const std::string big(30000, 'b');
  ZOVA_ASSERT_OK(putAll(*db, "files", {{"m", big}}));
  const std::uint64_t page = leafPageOf(RawFile::load(dir.file()), "files", "m");
  ASSERT_GT(RawFile::load(dir.file()).header(page).overflow, 0u);
  // Keys both after and before "m", and one small value, each in its own commit.
  for (const char* key : {"z", "a", "n", "b", "c"}) {
    SCOPED_TRACE(key);
    ZOVA_ASSERT_OK(putAll(*db, "files", {{key, key == std::string("c") ? "small" : big}}));
    RawFile f = RawFile::load(dir.file());
    // FileChecker returns an empty string when it finds nothing wrong with the layout.
    EXPECT_EQ(testing::FileChecker(f).check(), "");
    // The same page id after each commit means the leaf holding "m" was never copied on write.
    EXPECT_EQ(leafPageOf(f, "files", "m"), page);
  }
  for (const char* key : {"a", "b", "m", "n", "z"}) EXPECT_EQ(getOne(*db, "files", key), big);
  EXPECT_EQ(getOne(*db, "files", "c"), "small");
}

TEST(StoreFormat, LargeFreelistIsWrittenWithTheCountInItsFirstWord) {
  ScratchFolder dir;
  constexpr std::uint32_t P = 1024;
  auto db = testing::mustOpen(dir.file(), pages(P));
  // 64 MiB over 1024-byte pages frees more than 65536 pages when the value is deleted.
  ZOVA_ASSERT_OK(putAll(*db, "files", {{"big", std::string(64u << 20, 'x')}}));
  ZOVA_ASSERT_OK(db->update([](Tx& tx) { return tx.bucket("files")->del("big"); }));
  RawFile f = RawFile::load(dir.file(), P);
  auto meta = f.current();
  auto h = f.header(meta.freelist);
  EXPECT_EQ(h.flags, 0x10);
  // A count of 0xFFFF in the header means the real count is the 8-byte word right after the
  // header.
  ASSERT_EQ(h.count, 0xFFFF);
  std::size_t at = meta.freelist * P;
  auto n = testing::field<std::uint64_t>(f.bytes(), at + 16);
  EXPECT_GE(n, 65536u);
  // 24 bytes cover the 16-byte header and the count word. After them, n 8-byte ids must fit within
  // the page and its overflow pages.
  EXPECT_LE(24 + n * 8, (h.overflow + 1u) * std::uint64_t{P});
  std::uint64_t prev = 0;
  // Ids are strictly increasing, so there are no duplicates, and each one lies below highWater.
  for (std::uint64_t i = 0; i < n; ++i) {
    auto id = testing::field<std::uint64_t>(f.bytes(), at + 24 + i * 8);
    ASSERT_GT(id, prev);
    ASSERT_LT(id, meta.highWater);
    prev = id;
  }
  // The freed pages are found again after reopening and reused.
  db.reset();
  db = testing::mustOpen(dir.file());
  auto size = testing::readBytes(dir.file()).size();
  ZOVA_ASSERT_OK(putAll(*db, "files", {{"again", std::string(8u << 20, 'y')}}));
  // The 8 MiB value fits in pages freed earlier, so the file does not grow.
  EXPECT_EQ(testing::readBytes(dir.file()).size(), size);
  EXPECT_EQ(getOne(*db, "files", "again"), std::string(8u << 20, 'y'));
}

TEST(StoreFormat, FileGrowsInTheSameStepsAsOnWindows) {
  constexpr std::uint64_t KiB = 1024, GiB = 1ULL << 30;
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {1, 32 * KiB},  {32 * KiB, 32 * KiB}, {32 * KiB + 1, 64 * KiB}, {600 * KiB, 1024 * KiB},
      {GiB - 1, GiB}, {GiB, GiB},           {GiB + 1, 2 * GiB},       {5 * GiB / 2, 3 * GiB},
  };
  // mappingSize doubles from 32 KiB up to 1 GiB and then rounds up to whole GiB. For example, 600
  // KiB becomes 1024 KiB, and 2.5 GiB becomes 3 GiB.
  for (auto [need, size] : cases) EXPECT_EQ(detail::mappingSize(need, 4096), size) << need;

  testing::ScratchFolder dir;
  auto db = testing::mustOpen(dir.file(), pages(4096));
  ZOVA_ASSERT_OK(putAll(*db, "b", {{"v", std::string(100 * 1024, 'v')}}));
  // A 100 KiB value plus the existing pages needs more than 64 KiB, so the file grows to the next
  // step, 128 KiB.
  EXPECT_EQ(testing::readBytes(dir.file()).size(), 128 * KiB);
}

}  // namespace
}  // namespace zova::store
