// libFuzzer target: the input is a store file. It is opened, every bucket
// is walked (with a stack of its own, as nesting may be deep), and a few
// puts are committed. Any outcome but a crash, a hang or a read outside
// the mapping (the address sanitizer's part) is fine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "store/store.h"

namespace {

using zova::Status;
using zova::store::Bucket;
using zova::store::Tx;

// The file lives in memory-backed storage where there is one: flushes there
// cost nothing.
std::string scratchPath() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/store-fuzz-" + std::to_string(getpid()) + ".db";
}

// Visits every entry of every bucket below the top level, breadth-first.
Status walk(Tx& tx) {
  std::vector<Bucket*> pending;
  auto st = tx.forEach([&](std::string_view, Bucket& b) {
    pending.push_back(&b);
    return Status{};
  });
  if (!st) return st;
  while (!pending.empty()) {
    Bucket* b = pending.back();
    pending.pop_back();
    st = b->forEach([&](std::string_view key, std::optional<std::string_view> value) -> Status {
      if (value) return {};
      if (Bucket* nested = b->bucket(key)) pending.push_back(nested);
      return {};
    });
    if (!st) return st;
  }
  return {};
}

Status change(Tx& tx) {
  auto st = tx.forEach([](std::string_view, Bucket& b) -> Status {
    if (auto put = b.put("fuzz", std::string(300, 'f')); !put && !put.error().is(zova::store::kIncompatibleValue)) {
      return put;
    }
    return b.del("k0001");
  });
  if (!st) return st;
  auto b = tx.createBucketIfNotExists("fuzz-new");
  if (!b) return zova::fail(b.error());
  for (int i = 0; i < 40; ++i) {
    if (auto put = (*b)->put("key" + std::to_string(i), std::string(200, 'v')); !put) return put;
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zova::store::Options options;
  options.lockTimeout = std::chrono::milliseconds(100);
  if (auto db = zova::store::open(path, options)) {
    (void)(*db)->view(walk);
    if ((*db)->update(change)) (void)(*db)->view(walk);
  }
  unlink(path.c_str());
  return 0;
}
