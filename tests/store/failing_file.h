// A file wrapper that fails the n-th operation of one kind (write, flush,
// growth or mapping): once, or from then on for every operation. A failing
// write lands half-way. A failing flush may also drop the bytes written
// since the last good flush, as a disk does when it gives up on them.
#pragma once

#include <memory>
#include <vector>

#include "store/file.h"

namespace zova::store::testing {

struct FailurePlan {
  enum Kind { kWrite, kFlush, kGrowth, kMapping };
  enum Mode { kOnce, kFromThenOn, kOnceDroppingBytes };

  Kind kind = kWrite;
  Mode mode = kOnce;
  int failAt = 0;  // 1-based among operations of `kind`; 0: none
  int seen = 0;
  bool failed = false;

  // Whether this operation of kind k fails.
  bool fails(Kind k) {
    if (failed && mode == kFromThenOn) return true;
    if (k != kind || ++seen != failAt) return false;
    failed = true;
    return true;
  }
};

class FailingFile final : public File {
 public:
  FailingFile(std::unique_ptr<File> inner, std::shared_ptr<FailurePlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  Result<std::uint64_t> size() override { return inner_->size(); }
  Result<std::size_t> readAt(std::span<std::byte> out, std::uint64_t offset) override {
    return inner_->readAt(out, offset);
  }
  Result<bool> tryLock() override { return inner_->tryLock(); }
  Status syncFolder() override { return inner_->syncFolder(); }

  Status writeAt(std::span<const std::span<const std::byte>> parts, std::uint64_t offset) override {
    std::vector<std::byte> bytes;
    for (auto p : parts) bytes.insert(bytes.end(), p.begin(), p.end());
    const bool fails = plan_->fails(FailurePlan::kWrite);
    if (fails) bytes.resize(bytes.size() / 2);  // lands half-way
    remember(offset, bytes.size());
    std::span<const std::byte> whole(bytes);
    auto st = inner_->writeAt({&whole, 1}, offset);
    if (fails) return fail("injected write failure");
    return st;
  }
  Status sync() override {
    if (plan_->fails(FailurePlan::kFlush)) {
      if (plan_->mode == FailurePlan::kOnceDroppingBytes) dropUnflushed();
      return fail("injected flush failure");
    }
    auto st = inner_->sync();
    if (st) unflushed_.clear();
    return st;
  }
  Status resize(std::uint64_t length) override {
    if (plan_->fails(FailurePlan::kGrowth)) return fail("injected growth failure");
    return inner_->resize(length);
  }
  Result<std::shared_ptr<const Mapping>> map(std::uint64_t length) override {
    if (plan_->fails(FailurePlan::kMapping)) return fail("injected mapping failure");
    return inner_->map(length);
  }

 private:
  struct Old {
    std::uint64_t offset;
    std::vector<std::byte> bytes;
  };

  void remember(std::uint64_t offset, std::size_t length) {
    Old old{offset, std::vector<std::byte>(length)};
    auto n = inner_->readAt(old.bytes, offset);
    old.bytes.resize(n ? *n : 0);
    unflushed_.push_back(std::move(old));
  }
  // Puts back what the writes since the last good flush overwrote.
  void dropUnflushed() {
    for (auto it = unflushed_.rbegin(); it != unflushed_.rend(); ++it) {
      std::span<const std::byte> part(it->bytes);
      (void)inner_->writeAt({&part, 1}, it->offset);
    }
    unflushed_.clear();
  }

  std::unique_ptr<File> inner_;
  std::shared_ptr<FailurePlan> plan_;
  std::vector<Old> unflushed_;
};

}  // namespace zova::store::testing
