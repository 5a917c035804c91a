// The store beside SQLite (key BLOB PRIMARY KEY, value BLOB; WAL journal,
// synchronous FULL) and LMDB (default, durable commits; the named databases
// "rows" and "files" where ours has buckets of those names) on these
// workloads:
//   put     100,000 puts of ~600-byte values in one transaction and commit
//   commits 1,000 separate durable commits of one ~30 KB value each, each
//           engine on its own (also the processor time they take, user
//           and system), and again with the three taking turns of 25
//           commits (the disk's pace on a shared machine drifts)
//   scan    a full scan of the 100,000 entries
//   gets    10,000 random gets
//   open    opening a store of about 230 MB (the 100,000 entries and 5,800
//           values of 30 KB) and reading one entry; ours checks at open
//           which pages the trees reach, to trust the stored freelist
// After the runs a table prints each time and the ratio ours/theirs.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Number of rows put, the range of the random get indexes, and the base of the scan's lower bound
// (kEntries × 550 bytes).
constexpr int kEntries = 100000;
// Commits use keys 0 to 999, so this count must stay at or below kEntries.
constexpr int kCommits = 1000;
constexpr int kGets = 10000;
constexpr int kOriginals = 5800;  // 30 KB values beside the entries: about 230 MB in all

// Inputs shared by every workload and engine, generated from a fixed seed so each run writes the
// same bytes.
struct Data {
  std::vector<std::string> keys;    // in insertion (shuffled) order
  std::vector<std::string> values;  // ~600 bytes each
  std::string big;                  // ~30 KB
  std::vector<int> gets;            // indexes of keys to look up
};

// Built once, on first use; each benchmark calls data() before timing starts, so generation is
// never measured.
const Data& data() {
  static const Data d = [] {
    Data out;
    std::mt19937_64 rng(42);
    for (int i = 0; i < kEntries; ++i) {
      // "inv" plus twelve digits plus the terminator is 16 bytes; for i = 7 the key is
      // "inv000000000007".
      char key[24];
      std::snprintf(key, sizeof key, "inv%012d", i);
      out.keys.emplace_back(key);
    }
    // Shuffling makes the puts arrive out of key order.
    std::shuffle(out.keys.begin(), out.keys.end(), rng);
    for (int i = 0; i < kEntries; ++i) {
      // Value length is 550 + (0..99), so 550 to 649 bytes; the characters run from ' ' upward
      // through 90 codes.
      std::string v(550 + rng() % 100, '\0');
      for (auto& c : v) c = static_cast<char>(' ' + rng() % 90);
      out.values.push_back(std::move(v));
    }
    out.big.resize(30000);
    // Any byte values, unlike the printable row values.
    for (auto& c : out.big) c = static_cast<char>(rng());
    // Indexes are drawn with replacement, so a key may be looked up more than once.
    for (int i = 0; i < kGets; ++i) out.gets.push_back(static_cast<int>(rng() % kEntries));
    return out;
  }();
  return d;
}

// Appends "/original" to keys[i], so the 5,800 large values never collide with the row keys.
std::string originalKey(int i) { return data().keys[i] + "/original"; }

// mkdtemp replaces the trailing XXXXXX and creates the directory; it is made once and removed at
// the end of main.
fs::path scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "zova-store-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

// Mean seconds per iteration of each (workload, engine).
std::map<std::string, std::map<std::string, double>>& results() {
  // std::map orders workloads by name, which is the order printRatios prints them in.
  static std::map<std::string, std::map<std::string, double>> r;
  return r;
}

// SkipWithError marks the run as failed; the current iteration's code goes on, and the benchmark
// loop ends at its next check.
void check(bool ok, const char* what, benchmark::State& state) {
  if (!ok) state.SkipWithError(what);
}

// ---- Engines: open a fresh or existing database; the four operations. ----

class Ours {
 public:
  // If open fails, db_ stays null and ok() reports false.
  explicit Ours(const fs::path& path) {
    auto db = zova::store::open(path.string());
    if (db) db_ = std::move(*db);
  }
  bool ok() const { return db_ != nullptr; }
  // All 100,000 puts run in one update; a failed bucket creation or put returns its status out of
  // the callback, and the result is true only when update succeeds.
  bool putAll() {
    const Data& d = data();
    return db_
        ->update([&](zova::store::Tx& tx) -> zova::Status {
          auto b = tx.createBucketIfNotExists("rows");
          if (!b) return zova::fail(b.error());
          for (int i = 0; i < kEntries; ++i) {
            if (auto st = (*b)->put(d.keys[i], d.values[i]); !st) return st;
          }
          return {};
        })
        .has_value();
  }
  // Each call is its own update, and so its own commit, of the 30 KB value under keys[i] in
  // "files".
  bool commitOne(int i) {
    return db_
        ->update([&](zova::store::Tx& tx) -> zova::Status {
          auto b = tx.createBucketIfNotExists("files");
          if (!b) return zova::fail(b.error());
          return (*b)->put(data().keys[i], data().big);
        })
        .has_value();
  }
  // Writes the 5,800 large values in one update, to build the store the open workload reads.
  bool putOriginals() {
    return db_
        ->update([&](zova::store::Tx& tx) -> zova::Status {
          auto b = tx.createBucketIfNotExists("files");
          if (!b) return zova::fail(b.error());
          for (int i = 0; i < kOriginals; ++i) {
            if (auto st = (*b)->put(originalKey(i), data().big); !st) return st;
          }
          return {};
        })
        .has_value();
  }
  // Reads keys[0] in a read-only view and returns its size, or 0 when it is not found.
  std::size_t getOne() {
    std::size_t size = 0;
    (void)db_->view([&](zova::store::Tx& tx) -> zova::Status {
      if (auto v = tx.bucket("rows")->get(data().keys[0])) size = v->size();
      return {};
    });
    return size;
  }
  // Walks the cursor from first to next until it yields nothing, summing key and value sizes.
  std::size_t scan() {
    std::size_t total = 0;
    (void)db_->view([&](zova::store::Tx& tx) -> zova::Status {
      auto c = tx.bucket("rows")->cursor();
      for (auto e = c.first(); e; e = c.next()) total += e->key.size() + e->value->size();
      return {};
    });
    return total;
  }
  // All lookups share one view, as the other two engines share one read transaction.
  std::size_t gets() {
    std::size_t total = 0;
    (void)db_->view([&](zova::store::Tx& tx) -> zova::Status {
      zova::store::Bucket* b = tx.bucket("rows");
      for (int i : data().gets) total += b->get(data().keys[i])->size();
      return {};
    });
    return total;
  }

 private:
  std::unique_ptr<zova::store::DB> db_;
};

class Sqlite {
 public:
  explicit Sqlite(const fs::path& path) {
    // On an open failure ok_ stays false; the steps after it run in order, and all must succeed.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return;
    // IF NOT EXISTS lets the same constructor reopen a filled database for scan, gets and open.
    ok_ = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL") &&
          exec("CREATE TABLE IF NOT EXISTS kv (key BLOB PRIMARY KEY, value BLOB)");
  }
  ~Sqlite() { sqlite3_close(db_); }
  bool ok() const { return ok_; }
  // An explicit BEGIN and COMMIT put all 100,000 inserts in one transaction instead of one
  // autocommit each.
  bool putAll() {
    const Data& d = data();
    if (!exec("BEGIN")) return false;
    // INSERT OR REPLACE overwrites an existing key, matching a put.
    sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)");
    for (int i = 0; i < kEntries; ++i) {
      if (!bindRun(st, d.keys[i], d.values[i])) return false;
    }
    sqlite3_finalize(st);
    return exec("COMMIT");
  }
  // Prepares the statement on every commit, so each commit pays for a prepare.
  bool commitOne(int i) {
    if (!exec("BEGIN")) return false;
    sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)");
    bool ok = bindRun(st, data().keys[i], data().big);
    sqlite3_finalize(st);
    return ok && exec("COMMIT");
  }
  bool putOriginals() {
    if (!exec("BEGIN")) return false;
    sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)");
    for (int i = 0; i < kOriginals; ++i) {
      if (!bindRun(st, originalKey(i), data().big)) return false;
    }
    sqlite3_finalize(st);
    return exec("COMMIT");
  }
  // No BEGIN, so the lookup runs in its own autocommit read.
  std::size_t getOne() {
    std::size_t size = 0;
    sqlite3_stmt* st = prepare("SELECT value FROM kv WHERE key = ?");
    const std::string& k = data().keys[0];
    // SQLITE_STATIC makes SQLite use the key's bytes without copying, so they must outlive the
    // step; here they belong to the static data().
    sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) size = static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    return size;
  }
  std::size_t scan() {
    std::size_t total = 0;
    // One transaction around the scan keeps every row in a single read snapshot.
    exec("BEGIN");
    sqlite3_stmt* st = prepare("SELECT key, value FROM kv");
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Sums the byte counts of key and value, as the other engines sum their sizes.
      total += static_cast<std::size_t>(sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1));
      (void)sqlite3_column_blob(st, 1);
    }
    sqlite3_finalize(st);
    exec("COMMIT");
    return total;
  }
  std::size_t gets() {
    std::size_t total = 0;
    exec("BEGIN");
    sqlite3_stmt* st = prepare("SELECT value FROM kv WHERE key = ?");
    for (int i : data().gets) {
      const std::string& k = data().keys[i];
      sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) {
        (void)sqlite3_column_blob(st, 0);
        total += static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
      }
      // Reset returns the statement to its start so the next key can be bound.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec("COMMIT");
    return total;
  }

 private:
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // A length of -1 reads the SQL up to its terminator.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    return st;
  }
  // Resets after the step, whether or not the step succeeded, so the statement can be reused for
  // the next pair.
  static bool bindRun(sqlite3_stmt* st, const std::string& k, const std::string& v) {
    sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return ok;
  }
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

class Lmdb {
 public:
  explicit Lmdb(const fs::path& path) {
    if (mdb_env_create(&env_) != 0) return;
    // A 4 GiB map (4 << 30 = 4,294,967,296 bytes) bounds the database size; the 230 MB store fits
    // well inside.
    mdb_env_set_mapsize(env_, std::size_t{4} << 30);
    // Two named databases: "rows" and "files".
    mdb_env_set_maxdbs(env_, 2);
    // With MDB_NOSUBDIR the path is the data file itself and the lock file is the path plus
    // "-lock", which removeDb also deletes.
    if (mdb_env_open(env_, path.c_str(), MDB_NOSUBDIR, 0600) != 0) return;
    MDB_txn* txn = nullptr;
    // Opens both named databases inside one write transaction and commits it, so the handles are
    // valid for later transactions.
    ok_ = mdb_txn_begin(env_, nullptr, 0, &txn) == 0 && mdb_dbi_open(txn, "rows", MDB_CREATE, &rows_) == 0 &&
          mdb_dbi_open(txn, "files", MDB_CREATE, &files_) == 0 && mdb_txn_commit(txn) == 0;
  }
  ~Lmdb() { mdb_env_close(env_); }
  bool ok() const { return ok_; }
  bool putAll() {
    const Data& d = data();
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
    for (int i = 0; i < kEntries; ++i) {
      if (!put(txn, rows_, d.keys[i], d.values[i])) {
        mdb_txn_abort(txn);
        return false;
      }
    }
    // A failed put aborts the transaction above; only this commit makes the 100,000 puts durable.
    return mdb_txn_commit(txn) == 0;
  }
  bool commitOne(int i) {
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
    if (!put(txn, files_, data().keys[i], data().big)) {
      mdb_txn_abort(txn);
      return false;
    }
    return mdb_txn_commit(txn) == 0;
  }
  bool putOriginals() {
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
    for (int i = 0; i < kOriginals; ++i) {
      if (!put(txn, files_, originalKey(i), data().big)) {
        mdb_txn_abort(txn);
        return false;
      }
    }
    return mdb_txn_commit(txn) == 0;
  }
  std::size_t getOne() {
    std::size_t size = 0;
    MDB_txn* txn = nullptr;
    // A read-only transaction; aborting it is how the read ends.
    mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn);
    const std::string& key = data().keys[0];
    // MDB_val holds the size first, then the data pointer.
    MDB_val k{key.size(), const_cast<char*>(key.data())}, v;
    if (mdb_get(txn, rows_, &k, &v) == 0) size = v.mv_size;
    mdb_txn_abort(txn);
    return size;
  }
  std::size_t scan() {
    std::size_t total = 0;
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn);
    MDB_cursor* c = nullptr;
    mdb_cursor_open(txn, rows_, &c);
    MDB_val k, v;
    // MDB_FIRST, then MDB_NEXT, until a nonzero code ends the walk.
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      total += k.mv_size + v.mv_size;
    }
    mdb_cursor_close(c);
    mdb_txn_abort(txn);
    return total;
  }
  std::size_t gets() {
    std::size_t total = 0;
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn);
    for (int i : data().gets) {
      const std::string& key = data().keys[i];
      MDB_val k{key.size(), const_cast<char*>(key.data())}, v;
      if (mdb_get(txn, rows_, &k, &v) == 0) total += v.mv_size;
    }
    mdb_txn_abort(txn);
    return total;
  }

 private:
  // Flags 0 mean an existing key is overwritten.
  static bool put(MDB_txn* txn, MDB_dbi dbi, const std::string& key, const std::string& value) {
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{value.size(), const_cast<char*>(value.data())};
    return mdb_put(txn, dbi, &k, &v, 0) == 0;
  }
  MDB_env* env_ = nullptr;
  // Named databases, as ours keeps its entries in nested buckets: a commit
  // also rewrites the main database's record of the one it changed.
  MDB_dbi rows_ = 0;
  MDB_dbi files_ = 0;
  bool ok_ = false;
};

// ---- Workloads ----

void removeDb(const fs::path& p) {
  // The suffixes cover SQLite's "-wal" and "-shm" files and LMDB's "-lock" file; removing a file
  // that does not exist is not an error.
  for (const char* suffix : {"", "-wal", "-shm", "-lock"}) fs::remove(p.string() + suffix);
}

// The static lives in each Engine instantiation, so each engine fills its own file once; a fill
// failure is only printed, and the scan and gets checks then flag it.
template <class Engine>
fs::path filledPath() {
  // One database filled by the put workload's code, shared by scan and gets.
  static const fs::path path = [] {
    // typeid names the file after the engine type, keeping the three files apart.
    fs::path p = scratch() / (std::string(typeid(Engine).name()) + "-filled.db");
    removeDb(p);
    Engine e(p);
    if (!e.ok() || !e.putAll()) std::fprintf(stderr, "could not fill %s\n", p.c_str());
    return p;
  }();
  return path;
}

template <class Engine>
void record(benchmark::State& state, const char* workload, const char* engine, double seconds) {
  results()[workload][engine] = seconds / static_cast<double>(state.iterations());
}

// The recorded seconds cover only putAll; file removal, opening and closing all run while timing
// is paused.
template <class Engine>
void BM_Put(benchmark::State& state, const char* engine) {
  data();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path p = scratch() / "put.db";
    removeDb(p);
    {
      Engine e(p);
      check(e.ok(), "open", state);
      state.ResumeTiming();
      auto start = Clock::now();
      check(e.putAll(), "put", state);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      // Pausing before the block ends keeps the engine's close out of the framework's time.
      state.PauseTiming();
    }
    removeDb(p);
    state.ResumeTiming();
  }
  record<Engine>(state, "put 100,000 x 600 B, one commit", engine, seconds);
}

// The process's processor time (user and system), which a loaded machine's
// other programs do not add to, unlike the wall clock.
double processorSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  // Converts a timeval; 2 s and 500000 µs give 2.5.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// Runs commits 0 to 999 on a fresh file, recording both wall time and processor time per
// iteration.
template <class Engine>
void BM_Commits(benchmark::State& state, const char* engine) {
  data();
  double seconds = 0;
  double processor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path p = scratch() / "commits.db";
    removeDb(p);
    {
      Engine e(p);
      check(e.ok(), "open", state);
      state.ResumeTiming();
      auto start = Clock::now();
      const double processorStart = processorSeconds();
      for (int i = 0; i < kCommits; ++i) check(e.commitOne(i), "commit", state);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      processor += processorSeconds() - processorStart;
      state.PauseTiming();
    }
    removeDb(p);
    state.ResumeTiming();
  }
  record<Engine>(state, "1,000 commits x 30 KB", engine, seconds);
  record<Engine>(state, "1,000 commits x 30 KB, processor", engine, processor);
}

// Times commits of keys from up to but not including to, on one engine.
template <class Engine>
double timeCommits(Engine& e, int from, int to, benchmark::State& state) {
  auto start = Clock::now();
  for (int i = from; i < to; ++i) check(e.commitOne(i), "commit", state);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same commits on the three engines in turns of kTurn commits, the
// engine that starts a turn rotating, so that the disk's slow and fast
// spells (other programs flushing) fall on all three alike.
void BM_CommitsInterleaved(benchmark::State& state) {
  // 1,000 commits in turns of 25 give 40 turns.
  constexpr int kTurn = 25;
  data();
  std::array<double, 3> seconds{};
  // A separate file for each engine, so all three stay open together.
  const std::array<fs::path, 3> paths{scratch() / "turns-ours.db", scratch() / "turns-sqlite.db",
                                      scratch() / "turns-lmdb.db"};
  for (auto _ : state) {
    for (const auto& p : paths) removeDb(p);
    {
      Ours ours(paths[0]);
      Sqlite sqlite(paths[1]);
      Lmdb lmdb(paths[2]);
      check(ours.ok() && sqlite.ok() && lmdb.ok(), "open", state);
      for (int from = 0; from < kCommits; from += kTurn) {
        // min keeps the last turn within kCommits when it does not divide evenly.
        const int to = std::min(from + kTurn, kCommits);
        for (int k = 0; k < 3; ++k) {
          // The starting engine rotates with the turn number: turn 0 runs ours, sqlite, lmdb; turn
          // 1 runs sqlite, lmdb, ours; turn 2 runs lmdb, ours, sqlite.
          const int engine = (from / kTurn + k) % 3;
          if (engine == 0) seconds[0] += timeCommits(ours, from, to, state);
          if (engine == 1) seconds[1] += timeCommits(sqlite, from, to, state);
          if (engine == 2) seconds[2] += timeCommits(lmdb, from, to, state);
        }
      }
    }
    for (const auto& p : paths) removeDb(p);
  }
  const char* workload = "1,000 commits x 30 KB, in turns";
  const char* names[] = {"ours", "sqlite", "lmdb"};
  for (int e = 0; e < 3; ++e) results()[workload][names[e]] = seconds[e] / static_cast<double>(state.iterations());
}

// Opens once, outside the loop, so only the scan is timed; the check requires more than 100,000 ×
// 550 = 55,000,000 bytes, since every value is at least 550 bytes.
template <class Engine>
void BM_Scan(benchmark::State& state, const char* engine) {
  Engine e(filledPath<Engine>());
  check(e.ok(), "open", state);
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::size_t total = e.scan();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    check(total > std::size_t{kEntries} * 550, "scan", state);
    benchmark::DoNotOptimize(total);
  }
  record<Engine>(state, "scan 100,000", engine, seconds);
}

// Every looked-up value has at least 550 bytes, so the total must exceed 10,000 × 550 = 5,500,000.
template <class Engine>
void BM_Gets(benchmark::State& state, const char* engine) {
  Engine e(filledPath<Engine>());
  check(e.ok(), "open", state);
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::size_t total = e.gets();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    check(total > std::size_t{kGets} * 550, "gets", state);
    benchmark::DoNotOptimize(total);
  }
  record<Engine>(state, "10,000 random gets", engine, seconds);
}

// Rows plus 5,800 × 30,000 bytes (174 MB) of large values, built once per engine.
template <class Engine>
fs::path largePath() {
  static const fs::path path = [] {
    fs::path p = scratch() / (std::string(typeid(Engine).name()) + "-large.db");
    removeDb(p);
    Engine e(p);
    if (!e.ok() || !e.putAll() || !e.putOriginals()) std::fprintf(stderr, "could not fill %s\n", p.c_str());
    return p;
  }();
  return path;
}

// Timing covers construction and one read; the engine's close falls inside the paused region.
template <class Engine>
void BM_Open(benchmark::State& state, const char* engine) {
  const fs::path path = largePath<Engine>();
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      Engine e(path);
      // A size of at least 550 shows that the entry was really read, not just that the open
      // succeeded.
      check(e.ok() && e.getOne() >= 550, "open", state);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  record<Engine>(state, "open 230 MB, read one entry", engine, seconds);
}

// Each workload on the three engines side by side.
template <class Engine>
void registerOne(const char* workload, void (*fn)(benchmark::State&, const char*), const char* engine, int iterations) {
  // Names each run "workload/engine", for example "put/sqlite", passes the engine name through to
  // fn, and fixes its iteration count.
  benchmark::RegisterBenchmark((std::string(workload) + "/" + engine).c_str(), fn, engine)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
}

// Workload is a class template whose static run adapts BM_x<E> to a plain function pointer for
// each of the three engines.
template <template <class> class Workload>
void registerWorkload(const char* name, int iterations) {
  registerOne<Ours>(name, &Workload<Ours>::run, "ours", iterations);
  registerOne<Sqlite>(name, &Workload<Sqlite>::run, "sqlite", iterations);
  registerOne<Lmdb>(name, &Workload<Lmdb>::run, "lmdb", iterations);
}

template <class E>
struct Put {
  static void run(benchmark::State& s, const char* e) { BM_Put<E>(s, e); }
};
template <class E>
struct Commits {
  static void run(benchmark::State& s, const char* e) { BM_Commits<E>(s, e); }
};
template <class E>
struct Scan {
  static void run(benchmark::State& s, const char* e) { BM_Scan<E>(s, e); }
};
template <class E>
struct Open {
  static void run(benchmark::State& s, const char* e) { BM_Open<E>(s, e); }
};
template <class E>
struct Gets {
  static void run(benchmark::State& s, const char* e) { BM_Gets<E>(s, e); }
};

// A missing engine prints 0, and a ratio is 0 when its denominator is 0; for example, ours 0.2 s
// and sqlite 0.4 s print 200.00, 400.00 and 0.50.
void printRatios() {
  std::printf("\n%-34s %12s %12s %12s %12s %12s\n", "workload", "ours ms", "sqlite ms", "lmdb ms", "ours/sqlite",
              "ours/lmdb");
  for (const auto& [workload, times] : results()) {
    auto get = [&](const char* e) {
      auto it = times.find(e);
      return it == times.end() ? 0.0 : it->second;
    };
    double ours = get("ours"), sqlite = get("sqlite"), lmdb = get("lmdb");
    std::printf("%-34s %12.2f %12.2f %12.2f %12.2f %12.2f\n", workload.c_str(), ours * 1e3, sqlite * 1e3, lmdb * 1e3,
                sqlite > 0 ? ours / sqlite : 0.0, lmdb > 0 ? ours / lmdb : 0.0);
  }
}

}  // namespace

// Registration comes before Initialize, so command-line filters apply to these runs; the table
// prints only after all runs finish.
int main(int argc, char** argv) {
  registerWorkload<Put>("put", 3);
  registerWorkload<Commits>("commits", 1);
  benchmark::RegisterBenchmark("commits/in-turns", BM_CommitsInterleaved)->Iterations(1)->Unit(benchmark::kMillisecond);
  registerWorkload<Scan>("scan", 20);
  registerWorkload<Gets>("gets", 20);
  registerWorkload<Open>("open", 10);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printRatios();
  benchmark::Shutdown();
  // Removes the scratch directory last, after every database file is closed.
  fs::remove_all(scratch());
  return 0;
}
