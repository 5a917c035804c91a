// The shared state of an open store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "store/file.h"
#include "store/freelist_check.h"
#include "store/freelist.h"
#include "store/memory.h"
#include "store/layout.h"

namespace zova::store::detail {

struct DBState {
  std::unique_ptr<File> file;
  std::uint32_t pageSize = 0;

  std::mutex writer;        // held by the one read-write transaction
  BlockCache writerMemory;  // guarded by writer
  MemoryBlock writeBuffer;  // page images on their way to the file; guarded by writer

  std::mutex mu;  // guards the fields below
  std::condition_variable readersGone;
  bool open = true;
  Meta meta;  // the meta in effect
  std::shared_ptr<const Mapping> mapping;
  std::multiset<Txid> readers;  // meta txid of each open read-only transaction
  Freelist freelist;

  // Last: stopped before the rest goes.
  FreelistCheck check;  // writers wait for its verdict
};

}  // namespace zova::store::detail
