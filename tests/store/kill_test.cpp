// A child process killed (SIGKILL, TerminateProcess) in the middle of its
// commits, many times over one file: every reopening shows the last commit
// the child finished (or the one it was finishing) and a sound file.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "child_process.h"
#include "model.h"
#include "raw_file.h"
#include "scale.h"

namespace zova::store {
namespace {

using testing::Model;

std::string valueOf(std::uint64_t i) {
  std::size_t size = i % 5 == 0 ? 20000 + i % 1000 : 50 + i * 13 % 700;
  return std::string(size, static_cast<char>('a' + i % 26));
}

// Commit i of the series, applied to a model.
void applyToModel(Model& m, std::uint64_t i) {
  Model& data = m.buckets["data"];
  data.values["n"] = std::to_string(i);
  data.values["k" + std::to_string(i % 40)] = valueOf(i);
  data.values.erase("k" + std::to_string((i + 20) % 40));
  data.buckets["nested"].values["x" + std::to_string(i % 7)] = std::string(i % 300, 'x');
}

// Commit i of the series, applied to the store.
Status applyToStore(Tx& tx, std::uint64_t i) {
  auto data = tx.createBucketIfNotExists("data");
  if (!data) return fail(data.error());
  Bucket* b = *data;
  if (auto st = b->put("n", std::to_string(i)); !st) return st;
  if (auto st = b->put("k" + std::to_string(i % 40), valueOf(i)); !st) return st;
  if (auto st = b->del("k" + std::to_string((i + 20) % 40)); !st) return st;
  auto nested = b->createBucketIfNotExists("nested");
  if (!nested) return fail(nested.error());
  return (*nested)->put("x" + std::to_string(i % 7), std::string(i % 300, 'x'));
}

std::uint64_t committedCount(DB& db) {
  std::uint64_t n = 0;
  (void)db.view([&](Tx& tx) -> Status {
    if (Bucket* b = tx.bucket("data")) {
      if (auto v = b->get("n")) n = std::stoull(std::string(*v));
    }
    return {};
  });
  return n;
}

// The commits the child reported finished, in order.
std::vector<std::uint64_t> reports(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint64_t> out;
  std::uint64_t i = 0;
  while (in.read(reinterpret_cast<char*>(&i), sizeof i)) out.push_back(i);
  return out;
}

// The child: commits on from where the file stands, reporting each commit
// to the report file as it finishes.
int commitForever(const std::vector<std::string>& args) {
  auto db = open(args.at(0));
  if (!db) return 3;
  std::FILE* report = std::fopen(args.at(1).c_str(), "ab");
  if (report == nullptr) return 5;
  for (std::uint64_t i = committedCount(**db) + 1;; ++i) {
    if (!(*db)->update([&](Tx& tx) { return applyToStore(tx, i); })) return 4;
    if (std::fwrite(&i, sizeof i, 1, report) != 1 || std::fflush(report) != 0) return 5;
  }
}
const testing::ChildRole kWriter("commit-forever", &commitForever);

TEST(StoreKill, KilledWriterLeavesTheLastCommitEveryTime) {
  testing::ScratchFolder dir;
  const std::string reportFile = dir.file("reports");
  std::mt19937 rng(11);
  const int rounds = testing::scaled(40);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove(reportFile);
    auto child = testing::ChildProcess::start("commit-forever", {dir.file(), reportFile});
    ASSERT_TRUE(child) << child.error().text();
    // Let it finish a few commits, then kill it at some moment of the next.
    const std::size_t wanted = 1 + rng() % 8;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reports(reportFile).size() < wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
    testing::ChildEnd end = child->kill();
    ASSERT_TRUE(end.killed) << "the child ended by itself with " << end.exitCode;
    auto reported = reports(reportFile);
    ASSERT_FALSE(reported.empty());

    testing::RawFile raw = testing::RawFile::load(dir.file());
    ASSERT_EQ(testing::FileChecker(raw).check(), "");
    auto db = testing::mustOpen(dir.file());
    ASSERT_TRUE(db);
    std::uint64_t n = committedCount(*db);
    EXPECT_GE(n, reported.back());
    EXPECT_LE(n, reported.back() + 1);
    Model expected;
    for (std::uint64_t c = 1; c <= n; ++c) applyToModel(expected, c);
    auto now = testing::dump(*db);
    ASSERT_TRUE(now.has_value()) << now.error().text();
    ASSERT_TRUE(*now == expected) << "after commit " << n;
  }
}

}  // namespace
}  // namespace zova::store
