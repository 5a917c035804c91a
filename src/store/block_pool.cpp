// Memory blocks (small ones from the heap, large ones from the system),
// blocks kept between write transactions, and the pool that hands out
// pieces of them.
#include <algorithm>
#include <cstdint>
#include <new>

#include "store/memory.h"

namespace zova::store {

// Pieces under 1 << 20 bytes come from operator new and are not marked zeroed; larger ones come
// from systemBlock, are freed through freeSystemBlock, and are marked zeroed. A null from
// systemBlock becomes std::bad_alloc.
MemoryBlock MemoryBlock::allocate(std::size_t size) {
  MemoryBlock b;
  b.size_ = size;
  if (size < (1 << 20)) {
    b.data_ = static_cast<std::byte*>(::operator new(size));
    return b;
  }
  void* p = systemBlock(size);
  if (p == nullptr) throw std::bad_alloc();
  b.data_ = static_cast<std::byte*>(p);
  b.mapped_ = true;
  b.zeroed_ = true;
  return b;
}

MemoryBlock::~MemoryBlock() {
  // A block with no data owns nothing; otherwise mapped_ picks the release path that matches how
  // allocate got the memory.
  if (data_ == nullptr) return;
  if (mapped_) {
    freeSystemBlock(data_, size_);
  } else {
    ::operator delete(data_);
  }
}

// First fit, not best fit: the first cached block of at least size is handed out whole, so asking
// for 64 KiB may return a 1 MiB block. On a miss a new block of exactly size is allocated.
MemoryBlock BlockCache::get(std::size_t size) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const MemoryBlock& b) { return b.size() >= size; });
  if (it == blocks_.end()) return MemoryBlock::allocate(size);
  MemoryBlock b = std::move(*it);
  blocks_.erase(it);
  bytes_ -= b.size();
  return b;
}

void BlockCache::put(MemoryBlock block) {
  // When keeping the block would take the cached total past kLimit, it is not stored, and its
  // destructor releases it as put returns.
  if (bytes_ + block.size() > kLimit) return;  // freed here
  bytes_ += block.size();
  blocks_.push_back(std::move(block));
}

BlockPool::~BlockPool() {
  if (cache_ == nullptr) return;
  for (auto& b : blocks_) {
    b.used();
    cache_->put(std::move(b));
  }
}

// Without a cache, every block is fresh and the pool's destructor does not hand blocks back.
MemoryBlock BlockPool::block(std::size_t size) {
  return cache_ != nullptr ? cache_->get(size) : MemoryBlock::allocate(size);
}

std::byte* BlockPool::take(std::size_t size, std::size_t align, bool* zeroed) {
  constexpr std::size_t kLargest = 1 << 20;
  // Bytes needed to round next_ up to align; an address 3 past a multiple of 8 with align 8 gives
  // pad 5, one already aligned gives 0.
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (size + pad > left_) {
    // A piece over a quarter of the next block size gets its own block, and next_ and left_ are
    // untouched, so later small pieces keep filling the current block.
    if (size > nextSize_ / 4) {  // large pieces get a block of their own
      blocks_.push_back(block(size));
      if (zeroed != nullptr) *zeroed = blocks_.back().zeroed();
      return blocks_.back().data();
    }
    blocks_.push_back(block(nextSize_));
    next_ = blocks_.back().data();
    left_ = blocks_.back().size();
    // Block sizes double per refill, up to 1 MiB.
    nextSize_ = std::min(nextSize_ * 2, kLargest);
    pad = 0;
  }
  if (zeroed != nullptr) *zeroed = blocks_.back().zeroed();
  std::byte* p = next_ + pad;
  next_ += pad + size;
  left_ -= pad + size;
  return p;
}

}  // namespace zova::store
