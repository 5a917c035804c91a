// The single-file transactional key-value store with nested buckets.
//
// One read-write transaction runs at a time (a second writer waits); any
// number of read-only transactions run beside it, each seeing the state
// committed before it began. A read-write transaction commits durably when
// its function succeeds and is rolled back otherwise. Keys are 1 to 32,768
// bytes, values 0 to 2,147,483,646 bytes, ordered by unsigned byte
// comparison. Views handed out by a transaction stay valid until it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::store {

// Error classes of the store, recognised by identity.
extern const ErrorClass kTimeout;            // "timeout": the file is locked by another process
extern const ErrorClass kInvalid;            // "invalid database": not a store file, or damaged
extern const ErrorClass kVersionMismatch;    // "version mismatch"
extern const ErrorClass kChecksum;           // "checksum error"
extern const ErrorClass kIncompatibleValue;  // "incompatible value": plain value vs nested bucket
extern const ErrorClass kClosed;             // "database not open"
extern const ErrorClass kFileHeld;           // "held by another program": opened without sharing it (Windows)

class File;  // the file operations of the store (store/file.h)

struct Options {
  unsigned mode = 0600;                         // permissions of a new file
  std::chrono::milliseconds lockTimeout{1000};  // how long to wait for the file lock
  // Test seams.
  std::uint32_t pageSize = 0;  // page size of a new file; 0 means the system's
  // Wraps the opened file, e.g. to inject write and flush failures.
  std::function<std::unique_ptr<File>(std::unique_ptr<File>)> wrapFile;
  // Runs on the freelist check's thread before it walks the trees, e.g. to
  // hold the check until a test lets it go; it should return once its token
  // asks it to stop (the store is closing).
  std::function<void(std::stop_token)> beforeFreelistCheck;
  // Runs in a writer that is about to wait for the freelist check's verdict.
  std::function<void()> writerWaitsForCheck;
};

class DB;
class Tx;
class Bucket;
class Cursor;

namespace detail {
class TxImpl;
class BucketImpl;
class CursorImpl;
struct DBState;
}  // namespace detail

// Opens the store file, creating it when missing, and takes its lock.
Result<std::unique_ptr<DB>> open(const std::string& path, const Options& options = {});

// An open store. Thread-safe. Do not call close() from inside a transaction
// function, nor update() from inside an update() function (both would wait
// for themselves).
class DB {
 public:
  explicit DB(std::unique_ptr<detail::DBState> state);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  Status view(const std::function<Status(Tx&)>& fn);    // read-only transaction
  Status update(const std::function<Status(Tx&)>& fn);  // read-write: commit when fn succeeds, else roll back
  Status close();                                       // waits for running transactions; also done by the destructor

 private:
  std::unique_ptr<detail::DBState> state_;
};

// A transaction. Only ever handed to a view() or update() function.
class Tx {
 public:
  Bucket* bucket(std::string_view name);                           // top-level; null when absent
  Result<Bucket*> createBucketIfNotExists(std::string_view name);  // read-write only
  // Visits the top-level buckets in name order.
  Status forEach(const std::function<Status(std::string_view name, Bucket& bucket)>& fn);
  bool writable() const;
  std::uint64_t id() const;  // id of the commit this transaction reads (read-only) or writes

 protected:
  Tx() = default;
  ~Tx() = default;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
};

// A bucket, valid until its transaction ends.
class Bucket {
 public:
  Bucket* bucket(std::string_view name);  // nested; null when absent
  Result<Bucket*> createBucketIfNotExists(std::string_view name);
  // nullopt when absent or a nested bucket; the view is valid until the transaction ends.
  std::optional<std::string_view> get(std::string_view key) const;
  Status put(std::string_view key, std::string_view value);  // "incompatible value" on a bucket key
  Status del(std::string_view key);                          // absent keys are not an error
  // Visits every entry in key order; the value is nullopt for nested buckets.
  // Stops at the first error fn returns and returns it.
  Status forEach(const std::function<Status(std::string_view key, std::optional<std::string_view> value)>& fn) const;
  Cursor cursor() const;

 protected:
  Bucket() = default;
  ~Bucket() = default;
  Bucket(const Bucket&) = delete;
  Bucket& operator=(const Bucket&) = delete;
};

// Walks a bucket's entries in key order. Valid until its transaction ends.
// Changing the bucket while a cursor walks it may skip or repeat entries.
class Cursor {
 public:
  struct Entry {
    std::string_view key;
    std::optional<std::string_view> value;  // nullopt for a nested bucket
  };

  explicit Cursor(std::unique_ptr<detail::CursorImpl> impl);
  ~Cursor();
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;

  std::optional<Entry> first();
  std::optional<Entry> next();
  std::optional<Entry> seek(std::string_view key);  // first entry whose key is >= key

 private:
  std::unique_ptr<detail::CursorImpl> impl_;
};

}  // namespace zova::store
