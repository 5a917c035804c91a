// Memory for a write transaction's copies and page images. Large blocks
// are mapped in whole at once (a fault on every first touch costs far
// more), and blocks are kept between write transactions for reuse.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zova::store {

// Zero-filled memory straight from the system, for large blocks: null when
// the system has none left. One version for each system
// (posix_memory.cpp, windows_memory.cpp).
void* systemBlock(std::size_t size);
void freeSystemBlock(void* data, std::size_t size);

class MemoryBlock {
 public:
  MemoryBlock() = default;
  // A block of at least `size` bytes (contents unspecified); throws
  // std::bad_alloc.
  static MemoryBlock allocate(std::size_t size);
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, false)),
        zeroed_(std::exchange(other.zeroed_, false)) {}
  MemoryBlock& operator=(MemoryBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
    std::swap(zeroed_, other.zeroed_);
    return *this;
  }

  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Whether every byte is still zero (fresh from the system).
  bool zeroed() const { return zeroed_; }
  void used() { zeroed_ = false; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  bool zeroed_ = false;
};

// Blocks kept between transactions, up to a limit. Used by one writer at a
// time.
class BlockCache {
 public:
  MemoryBlock get(std::size_t size);  // a kept block of at least size, or a new one
  void put(MemoryBlock block);

 private:
  static constexpr std::size_t kLimit = 16 << 20;
  std::vector<MemoryBlock> blocks_;
  std::size_t bytes_ = 0;
};

// Hands out pieces of blocks that grow from 16 KiB to 1 MiB; larger pieces
// get a block of their own. Nothing is freed before the whole, which goes
// back to the cache when there is one.
class BlockPool {
 public:
  explicit BlockPool(BlockCache* cache = nullptr) : cache_(cache) {}
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A piece of size bytes; zeroed tells whether it is known to be zero.
  std::byte* take(std::size_t size, std::size_t align, bool* zeroed = nullptr);

 private:
  MemoryBlock block(std::size_t size);

  BlockCache* cache_;
  std::vector<MemoryBlock> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t nextSize_ = 16 * 1024;
};

}  // namespace zova::store
