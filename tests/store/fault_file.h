// A file wrapper that fails the n-th write or flush, as a crash would: the
// failing write may land half-way, and every write and flush after it fails
// too. It keeps the old bytes of every region written since the last good
// flush, so a test can put the file back the way the disk would hold it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/file.h"
#include "support/store_file.h"

namespace zova::store::testing {

struct FaultPlan {
  struct Op {
    enum Kind { kWrite, kFlush, kFolderFlush } kind;
    std::uint64_t offset;
    std::uint64_t length;
    bool flush() const { return kind == kFlush; }
    bool operator==(const Op&) const = default;
  };
  struct Undo {
    std::uint64_t offset;
    std::vector<std::uint8_t> old;
  };

  int failAt = 0;      // the 1-based write or flush that fails; 0: none
  bool sticky = true;  // every later write and flush fails too
  int ops = 0;
  bool failed = false;
  std::vector<Op> log;
  std::vector<Undo> unflushed;

  bool shouldFail() {
    ++ops;
    if ((failed && sticky) || ops == failAt) {
      failed = true;
      return true;
    }
    return false;
  }
};

class FaultFile final : public File {
 public:
  FaultFile(std::unique_ptr<File> inner, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  Result<std::uint64_t> size() override { return inner_->size(); }
  Result<std::size_t> readAt(std::span<std::byte> out, std::uint64_t offset) override {
    return inner_->readAt(out, offset);
  }
  Status resize(std::uint64_t length) override { return inner_->resize(length); }
  Result<std::shared_ptr<const Mapping>> map(std::uint64_t length) override { return inner_->map(length); }
  Result<bool> tryLock() override { return inner_->tryLock(); }
  Status syncFolder() override {
    plan_->log.push_back({FaultPlan::Op::kFolderFlush, 0, 0});
    return inner_->syncFolder();
  }

  Status writeAt(std::span<const std::span<const std::byte>> parts, std::uint64_t offset) override {
    std::uint64_t length = 0;
    for (auto p : parts) length += p.size();
    bool fails = plan_->shouldFail();
    if (fails && plan_->ops != plan_->failAt) return fail("injected write failure");
    plan_->log.push_back({FaultPlan::Op::kWrite, offset, length});
    remember(offset, length);
    if (!fails) return inner_->writeAt(parts, offset);
    // The failing write lands half-way.
    std::vector<std::span<const std::byte>> half;
    std::uint64_t left = length / 2;
    for (auto p : parts) {
      if (left == 0) break;
      half.push_back(p.first(std::min<std::uint64_t>(p.size(), left)));
      left -= half.back().size();
    }
    (void)inner_->writeAt(half, offset);
    return fail("injected write failure");
  }

  Status sync() override {
    if (plan_->shouldFail()) return fail("injected flush failure");
    plan_->log.push_back({FaultPlan::Op::kFlush, 0, 0});
    if (auto st = inner_->sync(); !st) return st;
    plan_->unflushed.clear();
    return {};
  }

 private:
  void remember(std::uint64_t offset, std::uint64_t length) {
    FaultPlan::Undo undo{offset, std::vector<std::uint8_t>(length, 0)};
    (void)inner_->readAt({reinterpret_cast<std::byte*>(undo.old.data()), undo.old.size()}, offset);
    plan_->unflushed.push_back(std::move(undo));
  }

  std::unique_ptr<File> inner_;
  std::shared_ptr<FaultPlan> plan_;
};

inline Options withFaults(const std::shared_ptr<FaultPlan>& plan, std::uint32_t pageSize = 4096) {
  Options o;
  o.pageSize = pageSize;
  o.wrapFile = [plan](std::unique_ptr<File> inner) -> std::unique_ptr<File> {
    return std::make_unique<FaultFile>(std::move(inner), plan);
  };
  return o;
}

// Puts back the old bytes of the writes since the last good flush for
// which lost(i) holds: a disk may keep any of them, in any order.
template <class Lost>
void loseUnflushedWrites(const std::string& path, const FaultPlan& plan, Lost lost) {
  auto bytes = readBytes(path);
  for (std::size_t w = plan.unflushed.size(); w-- > 0;) {
    if (!lost(w)) continue;
    const auto& undo = plan.unflushed[w];
    for (std::size_t i = 0; i < undo.old.size() && undo.offset + i < bytes.size(); ++i) {
      bytes[undo.offset + i] = undo.old[i];
    }
  }
  writeBytes(path, bytes);
}

}  // namespace zova::store::testing
