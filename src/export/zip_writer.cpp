#include "export/zip_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "export/deflate_entry.h"
#include "export/zip_records.h"

namespace zova::statement {

const ErrorClass kZipStopped{"Đã dừng lưu tệp zip."};

namespace {

// Original bytes queued beyond the entry being written; the queue waits for
// the writer past this. An entry larger than this is queued alone.
constexpr std::size_t kQueuedBytes = 8u << 20;
// The slice a large entry's data is written in, with a stop check between.
constexpr std::size_t kWriteSlice = 1u << 20;
constexpr std::size_t kMaxNameBytes = 0xFFFF;

DosTime dosTime(const ZipTimestamp& t) {
  DosTime d;
  int year = std::clamp(t.year, 1980, 2107);
  d.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (t.month << 5) | t.day);
  d.time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return d;
}

struct Job {
  std::string name;
  std::string bytes;
  std::optional<PackedEntry> packed;
};

}  // namespace

// Compressing threads take queued jobs in order and fill in their packed
// data; the calling thread writes finished jobs from the front.
struct ZipWriter::Pipeline {
  ZipSink sink;
  std::stop_token stop;
  ZipOptions options;
  DosTime when;

  std::mutex mu;
  std::condition_variable changed;
  std::deque<Job> queue;         // front: the next entry to write
  std::size_t unclaimed = 0;     // jobs at the back no thread has taken
  std::size_t queuedBytes = 0;
  bool closing = false;
  std::vector<std::jthread> threads;

  std::uint64_t offset = 0;  // bytes written so far
  std::string directory;     // central directory records so far
  std::uint64_t count = 0;
  bool finished = false;
  Status failed;

  Pipeline(ZipSink s, std::stop_token t, ZipOptions o)
      : sink(std::move(s)), stop(std::move(t)), options(o), when(dosTime(o.modified)) {
    unsigned n = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { compressJobs(); });
  }

  ~Pipeline() {
    {
      std::lock_guard lock(mu);
      closing = true;
    }
    changed.notify_all();
    threads.clear();
  }

  void compressJobs() {
    Deflater deflater(options.level);
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [this] { return closing || unclaimed > 0; });
      if (closing) return;
      Job& job = queue[queue.size() - unclaimed];
      --unclaimed;
      lock.unlock();
      PackedEntry packed = deflater.pack(std::move(job.bytes));
      lock.lock();
      job.packed = std::move(packed);
      changed.notify_all();
    }
  }

  Status emit(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stop.stop_requested()) return fail(Error(kZipStopped));
      std::string_view slice = bytes.substr(0, kWriteSlice);
      if (auto st = sink(slice); !st) return st;
      offset += slice.size();
      bytes.remove_prefix(slice.size());
    }
    return {};
  }

  Status writeEntry(const Job& job) {
    const PackedEntry& p = *job.packed;
    EntryRecord record{job.name, p.crc, p.method, p.data.size(), p.size, offset};
    std::string header;
    appendLocalHeader(header, record, when);
    if (auto st = emit(header); !st) return st;
    if (auto st = emit(p.data); !st) return st;
    appendCentralRecord(directory, record, when);
    ++count;
    return {};
  }

  // Writes finished jobs from the front; with `drainTo`, first waits until
  // no more than that many original bytes remain queued.
  Status writeFinished(std::size_t drainTo) {
    std::unique_lock lock(mu);
    for (;;) {
      bool frontReady = !queue.empty() && queue.front().packed.has_value();
      if (!frontReady) {
        if (queue.empty() || queuedBytes <= drainTo) return {};
        changed.wait(lock, [this] { return queue.front().packed.has_value(); });
        continue;
      }
      Job job = std::move(queue.front());
      queue.pop_front();
      queuedBytes -= job.packed->size;
      lock.unlock();
      if (auto st = writeEntry(job); !st) return st;
      lock.lock();
    }
  }

  Status check(const std::string& name, const std::string& bytes) const {
    if (!failed) return failed;
    if (finished) return fail("zip: an entry added after the end");
    if (stop.stop_requested()) return fail(Error(kZipStopped));
    if (name.size() > kMaxNameBytes) return fail("zip: entry name too long: " + name.substr(0, 200));
    if (bytes.size() > kMaxEntrySize) return fail("zip: entry too large: " + name);
    return {};
  }

  Status add(std::string name, std::string bytes) {
    if (failed = check(name, bytes); !failed) return failed;
    {
      std::lock_guard lock(mu);
      queuedBytes += bytes.size();
      queue.push_back(Job{std::move(name), std::move(bytes), std::nullopt});
      ++unclaimed;
    }
    changed.notify_all();
    failed = writeFinished(kQueuedBytes);
    return failed;
  }

  Status finish() {
    if (!failed) return failed;
    if (finished) return fail("zip: finished twice");
    finished = true;
    if (failed = writeFinished(0); !failed) return failed;
    std::uint64_t directoryOffset = offset;
    std::string end;
    appendEndRecords(end, count, directoryOffset, directory.size());
    if (failed = emit(directory); !failed) return failed;
    failed = emit(end);
    return failed;
  }
};

ZipWriter::ZipWriter(ZipSink sink, std::stop_token stop, ZipOptions options)
    : pipeline_(std::make_unique<Pipeline>(std::move(sink), std::move(stop), options)) {}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::add(std::string name, std::string bytes) { return pipeline_->add(std::move(name), std::move(bytes)); }

Status ZipWriter::finish() { return pipeline_->finish(); }

}  // namespace zova::statement
