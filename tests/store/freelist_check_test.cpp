// The freelist check that runs beside the open store: a writer that comes
// while it runs waits for its verdict, then finds a freelist that named a
// live page rebuilt and committed, or is refused when the trees are damaged;
// readers do not wait; closing stops it. A seam holds the check until the
// first writer has come, so every case takes the waiting path.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "hostile_file.h"

namespace zova::store {
namespace {

using testing::RawFile;

// Holds the freelist check until it is let go, or until the store stops it.
struct Gate {
  std::mutex mu;
  std::condition_variable changed;
  bool open = false;
  bool stopped = false;  // the check was asked to stop while held
  int writersWaited = 0;

  // Looks at the token between short waits instead of waiting on it, as the
  // store's own check does (see freelist_check.h).
  void hold(std::stop_token stop) {
    std::unique_lock lock(mu);
    while (!open && !stop.stop_requested()) changed.wait_for(lock, std::chrono::milliseconds(5));
    stopped = !open && stop.stop_requested();
  }
  void waitUntilOpen() {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return open; });
  }
  void letGo() {
    std::lock_guard lock(mu);
    open = true;
    changed.notify_all();
  }
};

// Options whose check waits for the first writer: that writer lets it go.
Options heldUntilTheFirstWriter(Gate& gate) {
  Options o;
  o.beforeFreelistCheck = [&gate](std::stop_token stop) { gate.hold(stop); };
  o.writerWaitsForCheck = [&gate] {
    {
      std::lock_guard lock(gate.mu);
      ++gate.writersWaited;
    }
    gate.letGo();
  };
  return o;
}

Status putRow(Tx& tx, const std::string& value) { return tx.bucket("scope")->bucket("rows")->put("k10007", value); }

TEST(StoreFreelistCheck, AWriteRightAfterOpenWaitsForTheVerdict) {
  testing::ScratchFolder dir;
  const std::string base = dir.file("base.db");
  testing::makeBase(base);
  const RawFile pristine = RawFile::load(base);
  const testing::Places at = testing::locate(pristine);
  const std::size_t ids = at.freelist * testing::P + 16;
  const std::size_t branch = at.rowsRoot * testing::P;
  const std::uint64_t before = pristine.current().txid;

  enum class Outcome { kWritten, kRebuiltThenWritten, kRefused };
  struct Case {
    const char* name;
    std::function<void(RawFile&)> damage;
    Outcome outcome;
  };
  const Case cases[] = {
      {"a sound freelist", [](RawFile&) {}, Outcome::kWritten},
      {"the freelist names a live branch page", [&](RawFile& f) { testing::setField(f.bytes(), ids, at.rowsRoot); },
       Outcome::kRebuiltThenWritten},
      {"the freelist names a live leaf page", [&](RawFile& f) { testing::setField(f.bytes(), ids + 8, at.rowsLeaf); },
       Outcome::kRebuiltThenWritten},
      {"a branch points at the freelist", [&](RawFile& f) { testing::setField(f.bytes(), branch + 16 + 8, at.freelist); },
       Outcome::kRefused},
      {"a branch points at itself", [&](RawFile& f) { testing::setField(f.bytes(), branch + 16 + 8, at.rowsRoot); },
       Outcome::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawFile f = pristine;
    c.damage(f);
    const std::string path = dir.file("held.db");
    testing::writeBytes(path, f.bytes());
    Gate gate;
    auto db = testing::mustOpen(path, heldUntilTheFirstWriter(gate));
    ASSERT_TRUE(db);
    // A reader does not wait for the check, which is still held.
    ZOVA_ASSERT_OK(db->view([](Tx& tx) -> Status {
      EXPECT_EQ(tx.bucket("scope")->get("updated"), std::optional<std::string_view>("now"));
      return {};
    }));
    bool ran = false;
    auto st = db->update([&](Tx& tx) -> Status {
      ran = true;
      // The check has run: a rebuilt freelist is already on the disk.
      const RawFile now = RawFile::load(path);
      EXPECT_EQ(testing::FileChecker(now).check(), "");
      EXPECT_EQ(now.current().txid, before + (c.outcome == Outcome::kRebuiltThenWritten ? 1 : 0));
      return putRow(tx, "written");
    });
    EXPECT_EQ(gate.writersWaited, 1);
    EXPECT_FALSE(gate.stopped);
    if (c.outcome == Outcome::kRefused) {
      ASSERT_FALSE(st.has_value());
      EXPECT_TRUE(st.error().is(kInvalid)) << st.error().text();
      EXPECT_FALSE(ran);
      // Every later writer is refused too, and the file stays as it was.
      auto again = db->update([](Tx& tx) { return putRow(tx, "again"); });
      ASSERT_FALSE(again.has_value());
      EXPECT_TRUE(again.error().is(kInvalid)) << again.error().text();
      db.reset();
      EXPECT_TRUE(testing::readBytes(path) == f.bytes());
      continue;
    }
    ZOVA_ASSERT_OK(st);
    EXPECT_TRUE(ran);
    db.reset();
    const RawFile after = RawFile::load(path);
    EXPECT_EQ(testing::FileChecker(after).check(), "");
    EXPECT_EQ(after.current().txid, before + (c.outcome == Outcome::kRebuiltThenWritten ? 2 : 1));
    auto reopened = testing::mustOpen(path);
    ZOVA_ASSERT_OK(reopened->view([](Tx& tx) -> Status {
      Bucket* rows = tx.bucket("scope")->bucket("rows");
      for (int i = 0; i < 2000; ++i) {
        std::string expected = i == 7 ? "written" : std::string(100, 'r');
        EXPECT_EQ(rows->get("k" + std::to_string(10000 + i)), std::optional<std::string_view>(expected)) << i;
      }
      return {};
    }));
  }
}

TEST(StoreFreelistCheck, ClosingStopsAHeldCheckAndTheWriterWaitingForIt) {
  testing::ScratchFolder dir;
  const std::string path = dir.file();
  testing::makeBase(path);
  Gate gate;
  Gate writerWaits;
  Options o;
  o.beforeFreelistCheck = [&gate](std::stop_token stop) { gate.hold(stop); };
  o.writerWaitsForCheck = [&writerWaits] { writerWaits.letGo(); };
  auto db = testing::mustOpen(path, o);
  ASSERT_TRUE(db);
  const auto bytes = testing::readBytes(path);

  Status written;
  std::thread writer([&] { written = db->update([](Tx& tx) { return putRow(tx, "never"); }); });
  writerWaits.waitUntilOpen();
  ZOVA_ASSERT_OK(db->close());  // the check is never let go
  writer.join();
  EXPECT_TRUE(gate.stopped);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is(kClosed)) << written.error().text();
  EXPECT_TRUE(testing::readBytes(path) == bytes);
}

}  // namespace
}  // namespace zova::store
