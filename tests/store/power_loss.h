// A power-loss simulator. A recording file passes everything through and
// notes each write (with its bytes), growth and flush of the file and of
// its folder. From the record, images are built of what a disk may hold
// after a power cut at any point: everything up to the last completed
// flush, plus any of the later writes in any order, each whole, dropped or
// torn at 512-byte sectors, and a growth since that flush kept or lost.
// Before the folder was flushed, a new file may be gone altogether.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "store/file.h"
#include "support/store_file.h"

namespace zova::store::testing {

struct Recording {
  struct Op {
    enum Kind { kWrite, kGrow, kFlush, kFolderFlush } kind;
    std::uint64_t offset = 0;  // write
    std::vector<std::uint8_t> bytes;
    std::uint64_t length = 0;  // growth
  };
  std::vector<std::uint8_t> initial;  // the file's bytes on the disk when it was opened
  bool named = false;                 // whether its name was on the disk then
  std::vector<Op> ops;
};

class RecordingFile final : public File {
 public:
  RecordingFile(std::unique_ptr<File> inner, std::shared_ptr<Recording> record)
      : inner_(std::move(inner)), record_(std::move(record)) {}

  Result<std::uint64_t> size() override { return inner_->size(); }
  Result<std::size_t> readAt(std::span<std::byte> out, std::uint64_t offset) override {
    return inner_->readAt(out, offset);
  }
  Result<std::shared_ptr<const Mapping>> map(std::uint64_t length) override { return inner_->map(length); }
  Result<bool> tryLock() override { return inner_->tryLock(); }

  Status writeAt(std::span<const std::span<const std::byte>> parts, std::uint64_t offset) override {
    Recording::Op op{Recording::Op::kWrite, offset, {}, 0};
    for (auto p : parts) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(p.data());
      op.bytes.insert(op.bytes.end(), b, b + p.size());
    }
    record_->ops.push_back(std::move(op));
    return inner_->writeAt(parts, offset);
  }
  Status sync() override {
    record_->ops.push_back({Recording::Op::kFlush, 0, {}, 0});
    return inner_->sync();
  }
  Status syncFolder() override {
    record_->ops.push_back({Recording::Op::kFolderFlush, 0, {}, 0});
    return inner_->syncFolder();
  }
  Status resize(std::uint64_t length) override {
    record_->ops.push_back({Recording::Op::kGrow, 0, {}, length});
    return inner_->resize(length);
  }

 private:
  std::unique_ptr<File> inner_;
  std::shared_ptr<Recording> record_;
};

inline Options recorded(const std::shared_ptr<Recording>& record) {
  Options o;
  o.pageSize = 4096;
  o.wrapFile = [record](std::unique_ptr<File> inner) -> std::unique_ptr<File> {
    return std::make_unique<RecordingFile>(std::move(inner), record);
  };
  return o;
}

// What the disk may hold: the file's bytes, or no file at all.
struct DiskImage {
  bool exists = true;
  std::vector<std::uint8_t> bytes;
};

// How the writes since the last flush fare in one image.
struct Outcome {
  double keep = 1.0;     // chance that a sector of a pending write lands
  bool shuffle = false;  // pending writes land in any order
  bool keepGrowth = true;
  bool keepName = true;  // matters only before the folder's first flush
};

class ImageBuilder {
 public:
  explicit ImageBuilder(const Recording& record) : r_(record) {}

  // The image after a power cut once the first `cut` operations were issued.
  DiskImage build(std::size_t cut, const Outcome& outcome, std::mt19937_64& rng) const {
    std::size_t flushed = 0;  // operations up to and including the last flush
    bool named = r_.named;
    for (std::size_t i = 0; i < cut; ++i) {
      if (r_.ops[i].kind == Recording::Op::kFlush) flushed = i + 1;
      if (r_.ops[i].kind == Recording::Op::kFolderFlush) named = true;
    }
    DiskImage image;
    if (!named && !outcome.keepName) {
      image.exists = false;
      return image;
    }
    image.bytes = r_.initial;
    for (std::size_t i = 0; i < flushed; ++i) apply(r_.ops[i], image.bytes);
    const std::size_t durableLength = image.bytes.size();

    std::vector<const Recording::Op*> pending;
    std::uint64_t length = durableLength;
    for (std::size_t i = flushed; i < cut; ++i) {
      const auto& op = r_.ops[i];
      if (op.kind == Recording::Op::kGrow) length = std::max(length, op.length);
      if (op.kind != Recording::Op::kWrite) continue;
      pending.push_back(&op);
      length = std::max<std::uint64_t>(length, op.offset + op.bytes.size());
    }
    if (outcome.shuffle) std::shuffle(pending.begin(), pending.end(), rng);
    image.bytes.resize(length, 0);
    std::bernoulli_distribution lands(outcome.keep);
    for (const auto* op : pending) {
      for (std::uint64_t at = op->offset; at < op->offset + op->bytes.size();) {
        std::uint64_t end = std::min<std::uint64_t>((at / kSector + 1) * kSector, op->offset + op->bytes.size());
        if (lands(rng))
          std::copy(op->bytes.begin() + static_cast<std::ptrdiff_t>(at - op->offset),
                    op->bytes.begin() + static_cast<std::ptrdiff_t>(end - op->offset),
                    image.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        at = end;
      }
    }
    if (!outcome.keepGrowth) image.bytes.resize(durableLength);
    return image;
  }

 private:
  static constexpr std::uint64_t kSector = 512;

  static void apply(const Recording::Op& op, std::vector<std::uint8_t>& bytes) {
    if (op.kind == Recording::Op::kGrow && op.length > bytes.size()) bytes.resize(op.length, 0);
    if (op.kind != Recording::Op::kWrite) return;
    if (op.offset + op.bytes.size() > bytes.size()) bytes.resize(op.offset + op.bytes.size(), 0);
    std::copy(op.bytes.begin(), op.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(op.offset));
  }

  const Recording& r_;
};

}  // namespace zova::store::testing
