// The file operations the store performs, behind one small interface: the
// operating system's file on one side, fault-injecting wrappers in tests on
// the other. Reads go through a read-only shared memory mapping; writes go
// through write() so that a failed write is reported, never a fault.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/error.h"

namespace zova::store {

// A read-only view of the file's first size() bytes, unmapped when the last
// owner lets go.
class Mapping {
 public:
  virtual ~Mapping() = default;
  virtual const std::byte* data() const = 0;
  virtual std::uint64_t size() const = 0;
  // A hint that [offset, offset + length) is about to be read: the system
  // may map those pages in now, in one call, rather than fault on each.
  virtual void prefetch(std::uint64_t offset, std::uint64_t length) const {
    (void)offset;
    (void)length;
  }
};

class File {
 public:
  virtual ~File() = default;
  virtual Result<std::uint64_t> size() = 0;
  // Reads up to out.size() bytes; fewer at the end of the file.
  virtual Result<std::size_t> readAt(std::span<std::byte> out, std::uint64_t offset) = 0;
  // Writes the parts one after another, starting at offset.
  virtual Status writeAt(std::span<const std::span<const std::byte>> parts, std::uint64_t offset) = 0;
  // Flushes written data to the disk.
  virtual Status sync() = 0;
  // Flushes the folder that holds the file, so that a new file's name
  // survives a power cut.
  virtual Status syncFolder() = 0;
  // Makes the file `length` bytes long (only ever to grow it).
  virtual Status resize(std::uint64_t length) = 0;
  virtual Result<std::shared_ptr<const Mapping>> map(std::uint64_t length) = 0;
  // Takes the exclusive lock without waiting: false when another holds it.
  virtual Result<bool> tryLock() = 0;
  // A hint for readAt: on, reads are scattered over the file and the system
  // should read no more than each asks for; off, the system's default.
  virtual void adviseScatteredReads(bool on) { (void)on; }
};

// The operating system's file, opened read-write and created with `mode`
// when missing. Windows: while another program holds the file without
// sharing it (a backup, a virus scan, a copy), the open is retried for up to
// `wait`; then the error is of class kFileHeld.
Result<std::unique_ptr<File>> openSystemFile(const std::string& path, unsigned mode,
                                             std::chrono::milliseconds wait = {});
// The memory page size of the system.
std::uint32_t systemPageSize();

}  // namespace zova::store
