// The POSIX file layer under short transfers and interrupted calls: the
// system calls are replaced (store/system_calls.h) by ones that move fewer
// bytes than asked, fail with EINTR before moving any, make no progress or
// fail outright. Writes and reads carry on where the last call stopped,
// interrupted calls are retried, and a call that cannot progress ends the
// loop with an error.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "store/file.h"
#include "store/system_calls.h"
#include "support/store_file.h"

namespace zova::store {
namespace {

using detail::SystemCalls;
using testing::ScratchFolder;

// What the replaced calls do; reset for every case.
struct Behaviour {
  std::size_t most = SIZE_MAX;  // bytes one read or write moves at most
  int interruptEvery = 0;       // the first and every k-th read or write after it fail with EINTR (0: none)
  int stallAfter = -1;          // writes after this many return 0 (-1: never)
  int failAfter = -1;           // writes after this many fail with EIO (-1: never)
  int syncInterrupts = 0;       // flushes that fail with EINTR first
  bool syncEveryOther = false;  // then every other flush fails with EINTR
  bool syncFails = false;       // then every flush fails with EIO
  int writes = 0, reads = 0, syncs = 0;
};
Behaviour behaviour;

bool interrupted(int call) { return behaviour.interruptEvery > 0 && (call - 1) % behaviour.interruptEvery == 0; }

ssize_t shortPwritev(int fd, const iovec* iov, int count, off_t offset) {
  int call = ++behaviour.writes;
  if (behaviour.failAfter >= 0 && call > behaviour.failAfter) {
    errno = EIO;
    return -1;
  }
  if (behaviour.stallAfter >= 0 && call > behaviour.stallAfter) return 0;
  if (interrupted(call)) {
    errno = EINTR;
    return -1;
  }
  std::vector<iovec> cut;
  std::size_t left = behaviour.most;
  for (int i = 0; i < count && left > 0; ++i) {
    std::size_t n = std::min(iov[i].iov_len, left);
    cut.push_back({iov[i].iov_base, n});
    left -= n;
  }
  return ::pwritev(fd, cut.data(), static_cast<int>(cut.size()), offset);
}

ssize_t shortPread(int fd, void* out, std::size_t count, off_t offset) {
  if (interrupted(++behaviour.reads)) {
    errno = EINTR;
    return -1;
  }
  return ::pread(fd, out, std::min(count, behaviour.most), offset);
}

int interruptedFdatasync(int fd) {
  ++behaviour.syncs;
  if (behaviour.syncInterrupts > 0) {
    --behaviour.syncInterrupts;
    errno = EINTR;
    return -1;
  }
  if (behaviour.syncEveryOther && behaviour.syncs % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  if (behaviour.syncFails) {
    errno = EIO;
    return -1;
  }
  return ::fdatasync(fd);
}

// Puts the replaced calls in place for its lifetime.
class ReplacedCalls {
 public:
  explicit ReplacedCalls(Behaviour b) : saved_(detail::systemCalls()) {
    behaviour = b;
    detail::systemCalls() = {shortPwritev, shortPread, interruptedFdatasync};
  }
  ~ReplacedCalls() { detail::systemCalls() = saved_; }
  ReplacedCalls(const ReplacedCalls&) = delete;
  ReplacedCalls& operator=(const ReplacedCalls&) = delete;

 private:
  SystemCalls saved_;
};

std::vector<std::byte> pattern(std::size_t size, unsigned seed) {
  std::vector<std::byte> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>((i * 131 + seed * 7 + i / 251) & 0xff);
  return out;
}

std::unique_ptr<File> mustOpenFile(const std::string& path) {
  auto file = openSystemFile(path, 0600);
  EXPECT_TRUE(file.has_value());
  return file ? std::move(*file) : nullptr;
}

TEST(StoreSystemCalls, WritesAndReadsCarryOnAfterShortAndInterruptedCalls) {
  const std::vector<std::size_t> pageAndValue{4096, 47, 30000, 4049};
  const std::vector<std::size_t> manySmall(2 * IOV_MAX + 5, 3);  // more parts than one call takes
  struct Case {
    const char* name;
    std::size_t most;
    int interruptEvery;
    std::vector<std::size_t> parts;
  } cases[] = {
      {"one byte a call", 1, 0, {5, 1, 3}},
      {"calls end inside a part", 1000, 0, pageAndValue},
      {"calls end on part boundaries", 4096, 0, {4096, 4096, 8192}},
      {"every other call interrupted", SIZE_MAX, 2, pageAndValue},
      {"short and interrupted together", 777, 3, pageAndValue},
      {"more parts than one call takes, short", 1000, 4, manySmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    auto file = mustOpenFile(dir.file());
    ASSERT_NE(file, nullptr);
    std::vector<std::vector<std::byte>> data;
    std::vector<std::span<const std::byte>> parts;
    std::vector<std::byte> expected;
    for (std::size_t size : c.parts) {
      data.push_back(pattern(size, static_cast<unsigned>(data.size())));
      expected.insert(expected.end(), data.back().begin(), data.back().end());
    }
    for (const auto& d : data) parts.emplace_back(d);
    const std::uint64_t offset = 100;

    ReplacedCalls calls({.most = c.most, .interruptEvery = c.interruptEvery});
    ZOVA_ASSERT_OK(file->writeAt(parts, offset));
    // The replaced calls really cut the transfer short or interrupted it.
    EXPECT_GT(behaviour.writes, 1);

    std::vector<std::byte> back(expected.size() + 50);  // asks past the end of the file
    auto read = file->readAt(back, offset);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, expected.size());
    back.resize(*read);
    EXPECT_TRUE(back == expected);
    EXPECT_GT(behaviour.reads, 1);
  }
}

TEST(StoreSystemCalls, AWriteThatCannotProgressEndsWithAnError) {
  struct Case {
    const char* name;
    Behaviour behaviour;
    const char* text;
  } cases[] = {
      {"no bytes moved after a short call", {.most = 10, .stallAfter = 1}, "write: no progress"},
      {"an I/O error after a short call", {.most = 10, .failAfter = 1}, "write: "},
      {"an I/O error after an interrupted call", {.interruptEvery = 1, .failAfter = 1}, "write: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    auto file = mustOpenFile(dir.file());
    ASSERT_NE(file, nullptr);
    auto bytes = pattern(100, 1);
    std::span<const std::byte> part(bytes);
    ReplacedCalls calls(c.behaviour);
    auto st = file->writeAt({&part, 1}, 0);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text().rfind(c.text, 0), 0u) << st.error().text();
    EXPECT_LE(behaviour.writes, 2);
  }
}

TEST(StoreSystemCalls, InterruptedFlushesAreRetriedAndFailedOnesReported) {
  ScratchFolder dir;
  auto file = mustOpenFile(dir.file());
  ASSERT_NE(file, nullptr);
  {
    ReplacedCalls calls({.syncInterrupts = 3});
    ZOVA_ASSERT_OK(file->sync());
    EXPECT_EQ(behaviour.syncs, 4);
  }
  {
    ReplacedCalls calls({.syncInterrupts = 1, .syncFails = true});
    auto st = file->sync();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text().rfind("fdatasync: ", 0), 0u) << st.error().text();
    EXPECT_EQ(behaviour.syncs, 2);
  }
}

// The whole store, from the first initialisation through commits that grow
// the file, with every write short, every third read or write interrupted
// and every flush interrupted once; the file then reads back with the system's calls.
TEST(StoreSystemCalls, AStoreCommitsThroughShortAndInterruptedCalls) {
  ScratchFolder dir;
  const std::string big(30000, 'v');
  {
    ReplacedCalls calls({.most = 1500, .interruptEvery = 3, .syncEveryOther = true});
    auto db = testing::mustOpen(dir.file());
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 20; ++i) {
      ZOVA_ASSERT_OK(db->update([&](Tx& tx) -> Status {
        auto b = tx.createBucketIfNotExists("files");
        if (!b) return fail(b.error());
        return (*b)->put("key" + std::to_string(i), big + std::to_string(i));
      }));
    }
    EXPECT_GT(behaviour.writes, 20 * (30000 / 1500));
    EXPECT_GE(behaviour.syncs, 20 * 2 * 2);  // two flushes a commit, each interrupted once
  }
  auto db = testing::mustOpen(dir.file());
  ASSERT_NE(db, nullptr);
  ZOVA_ASSERT_OK(db->view([&](Tx& tx) -> Status {
    Bucket* b = tx.bucket("files");
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return {};
    for (int i = 0; i < 20; ++i) {
      auto v = b->get("key" + std::to_string(i));
      EXPECT_TRUE(v && *v == big + std::to_string(i)) << i;
    }
    return {};
  }));
}

}  // namespace
}  // namespace zova::store
