// A zip archive written as a stream: entries go in one at a time and out to
// a byte sink as soon as they are compressed, so memory stays bounded
// whatever the archive's total size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::statement {

// The class of the error when the stop token ended the writing.
extern const ErrorClass kZipStopped;

// Where the archive's bytes go, in order; an error ends the writing.
using ZipSink = std::function<Status(std::string_view bytes)>;

// The local date and time every entry is marked with.
struct ZipTimestamp {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct ZipOptions {
  // libdeflate's level: 1 is the fastest; 6 makes invoice XML about an
  // eighth smaller at half the speed or less (see the README).
  int level = 1;
  ZipTimestamp modified;
  // Threads that compress; 0 for one per processor.
  unsigned threads = 0;
};

// Zip64 records are written where a count or offset needs them. Names are
// UTF-8 (flag bit 11) and must be unique; the caller sees to that.
class ZipWriter {
 public:
  ZipWriter(ZipSink sink, std::stop_token stop, ZipOptions options = {});
  // Stops the compressing threads; an unfinished archive stays unfinished.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Queues one entry. It is compressed on another thread and written in the
  // order given. Returns the first error so far (the sink's, a stop, or an
  // entry too large for the format); after one, every call returns it.
  Status add(std::string name, std::string bytes);
  // Writes what is queued, then the central directory and end records.
  Status finish();

  struct Pipeline;

 private:
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace zova::statement
