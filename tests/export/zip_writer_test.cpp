// The zip writer and the saving of a zip into a folder: what they write is
// read back by two independent readers (Python's zipfile and libzip).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "export/deflate_entry.h"
#include "export/zip_file.h"
#include "export/zip_records.h"
#include "export/zip_writer.h"
#include "support/host_program.h"
#include "support/scratch.h"
#include "zip_readers.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace zova::statement {
namespace {

using testing::ReadEntry;
using testing::ScratchFolder;

// Writes archives through saveZip, ZipWriter and the lower record functions, then checks them with
// two outside readers through expectEntries: the same names in order, the same bytes by SHA-256,
// and, under Python, the UTF-8 flag. The inputs mix compressible text from repeatedText with
// incompressible bytes from randomBytes, so both deflated and stored entries occur. The other
// tests check the failure paths: an entry error, a stop request, a refused write and a sink error
// must each end the writing, and for saveZip they must leave the folder empty.
std::string randomBytes(std::size_t n, unsigned seed) {
  // Seeded, so the same seed gives the same bytes on every run; each byte keeps the low 8 bits of
  // a 32-bit draw.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string repeatedText(std::size_t n) {
  std::string s;
  // Appends numbered lines until the text holds at least n bytes, then cuts it to exactly n; n of
  // 0 gives an empty text.
  for (int i = 0; s.size() < n; ++i) s += "<HHDVu><THHDVu>Hàng hóa số " + std::to_string(i) + "</THHDVu></HHDVu>\n";
  s.resize(n);
  return s;
}

// Hands out the entries one by one.
NextZipEntry entriesOf(const std::vector<ZipEntry>& entries) {
  // The vector is captured by reference, so it must outlive the returned function. Each call
  // copies the next entry, and after the last one an empty optional ends the list.
  return [&entries, i = std::size_t{0}]() mutable -> Result<std::optional<ZipEntry>> {
    if (i == entries.size()) return std::optional<ZipEntry>();
    return std::optional<ZipEntry>(entries[i++]);
  };
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorted, since directory order is not fixed.
  std::sort(names.begin(), names.end());
  return names;
}

// What each reader must find: the names, in order, and the bytes. Python
// reads a copy, or the file by `hostPath` when one is given.
void expectEntries(const std::filesystem::path& zip, const std::vector<ZipEntry>& entries,
                   const std::string& hostPath = {}) {
  // Python reads by host path when one is given and otherwise reads a copy; libzip always reads
  // the path directly.
  auto python = hostPath.empty() ? testing::readWithPython(zip) : testing::readWithPython(hostPath);
  ASSERT_TRUE(python) << python.error().text();
  auto libzip = testing::readWithLibzip(zip);
  ASSERT_TRUE(libzip) << libzip.error().text();
  ASSERT_EQ(python->size(), entries.size());
  ASSERT_EQ(libzip->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string digest = testing::sha256Hex(entries[i].bytes);
    EXPECT_EQ((*python)[i].name, entries[i].name);
    EXPECT_EQ((*python)[i].sha256, digest) << entries[i].name;
    // Only Python's reader reports the UTF-8 flag; libzip's entries carry no flag to compare.
    EXPECT_TRUE((*python)[i].utf8Flag) << entries[i].name;
    EXPECT_EQ((*libzip)[i].name, entries[i].name);
    EXPECT_EQ((*libzip)[i].sha256, digest) << entries[i].name;
  }
}

TEST(SaveZip, BothReadersFindEveryEntryAsGiven) {
  std::vector<ZipEntry> entries = {
      {"purchase/2024-03/2024-03-05_C24TAA_12_0101234567.xml", repeatedText(30'000)},
      {"sold/2024-03/Hóa đơn bán ra tháng ba.xml", repeatedText(700)},
      {"empty.xml", ""},
      {"random.bin", randomBytes(200'000, 1)},           // incompressible: stored
      {"large/over-a-write-slice.xml", repeatedText(3'500'000)},
      {"large/over-the-queue-bound.bin", randomBytes(9'000'000, 2)},
      {"after/the/large/ones.xml", repeatedText(5)},
  };
  ScratchFolder dir;
  auto saved = saveZip(dir.path(), "hoa-don-2024", entriesOf(entries), {});
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->filename().string(), "hoa-don-2024.zip");
  EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"hoa-don-2024.zip"});
  expectEntries(*saved, entries);
  // Seven entries well below every limit need no Zip64 records.
  EXPECT_EQ(testing::zip64EntryCount(*saved), std::nullopt);  // not needed here
  auto python = testing::readWithPython(*saved);
  ASSERT_TRUE(python);
  // Entry 0 is text, so deflate shrinks it (method 8); entry 3 is random, so it stays stored
  // (method 0).
  EXPECT_EQ((*python)[0].method, 8);  // deflated
  EXPECT_EQ((*python)[3].method, 0);  // stored, deflate would not shrink it
}

TEST(SaveZip, ManyEntriesNeedZip64AndStillOpen) {
  // Past 65,535 entries the end record cannot hold the count.
  std::vector<ZipEntry> entries;
  // 70,000 entries exceed 65,535, the most that the 16-bit count in the end record can hold.
  for (int i = 0; i < 70'000; ++i) {
    entries.push_back({"e/" + std::to_string(i) + ".xml", "<x>" + std::to_string(i * 7919) + "</x>"});
  }
  ScratchFolder dir;
  auto saved = saveZip(dir.path(), "many", entriesOf(entries), {});
  ASSERT_TRUE(saved) << saved.error().text();
  // The count must be in the Zip64 end record, since both readers also accept a wrapped 16-bit
  // count.
  EXPECT_EQ(testing::zip64EntryCount(*saved), 70'000u);
  expectEntries(*saved, entries);
}

TEST(ZipRecords, AnEntryPastFourGiBIsFoundThroughZip64) {
  // The records of an entry whose local header starts past 4 GiB, behind a
  // hole in a sparse file: its offset is in the central record's Zip64
  // extra field, the directory's in the Zip64 end record.
  constexpr std::uint64_t kFar = (std::uint64_t{1} << 32) + 1000;
  const std::string original = repeatedText(5000);
  PackedEntry packed = Deflater(1).pack(original);
  EntryRecord entry{"xa/hóa-đơn.xml", packed.crc, packed.method, packed.data.size(), packed.size, kFar};
  std::string local, central, end;
  appendLocalHeader(local, entry, {});
  appendCentralRecord(central, entry, {});
  // The central directory starts right after the entry's local header and data, at kFar plus the
  // local header size plus the compressed size.
  appendEndRecords(end, 1, kFar + local.size() + packed.data.size(), central.size());
  testing::HostScratchFolder dir;  // read where it is: a copy would fill the hole
  const auto path = dir.local("far.zip");
  // Creating the file empty and then resizing it leaves a hole instead of writing 4 GiB.
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, kFar);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kFar));
    out << local << packed.data << central << end;
    ASSERT_TRUE(out.flush());
  }
  // The expected bytes are the uncompressed text, so both readers must find the entry at its far
  // offset and inflate it.
  expectEntries(path, {{entry.name, original}}, dir.host("far.zip"));
}

TEST(SaveZip, ASecondSaveTakesTheNextFreeNameAndLeavesTheFirst) {
  std::vector<ZipEntry> first = {{"a.xml", "first"}};
  std::vector<ZipEntry> second = {{"b.xml", "second"}};
  ScratchFolder dir;
  auto one = saveZip(dir.path(), "bang-ke", entriesOf(first), {});
  // The same base name three times: the first save keeps bang-ke.zip, and the later ones get "
  // (2)" and " (3)" instead of replacing it.
  auto two = saveZip(dir.path(), "bang-ke", entriesOf(second), {});
  auto three = saveZip(dir.path(), "bang-ke", entriesOf(second), {});
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(two->filename().string(), "bang-ke (2).zip");
  EXPECT_EQ(three->filename().string(), "bang-ke (3).zip");
  expectEntries(*one, first);
  expectEntries(*two, second);
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"bang-ke (2).zip", "bang-ke (3).zip", "bang-ke.zip"}));
}

TEST(SaveZip, AnEntryErrorLeavesNothingBehind) {
  ScratchFolder dir;
  int given = 0;
  NextZipEntry next = [&given]() -> Result<std::optional<ZipEntry>> {
    // Three entries are handed out, then the fourth call fails.
    if (given == 3) return fail("cannot read the original");
    return std::optional<ZipEntry>(ZipEntry{"e" + std::to_string(given++) + ".xml", repeatedText(50'000)});
  };
  auto saved = saveZip(dir.path(), "x", next, {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "cannot read the original");
  // The partly written archive must be gone, not left under its own name or any other.
  EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(SaveZip, AStopLeavesNothingBehind) {
  ScratchFolder dir;
  std::stop_source stop;
  int given = 0;
  NextZipEntry next = [&]() -> Result<std::optional<ZipEntry>> {
    // The stop is requested during the 21st call, which still returns its entry, so given reaches
    // 21. A higher count would mean the writer asked for another entry after the stop.
    if (given == 20) stop.request_stop();
    return std::optional<ZipEntry>(ZipEntry{"e" + std::to_string(given++) + ".xml", repeatedText(30'000)});
  };
  auto saved = saveZip(dir.path(), "x", next, stop.get_token());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is(kZipStopped));
  EXPECT_LE(given, 21);
  EXPECT_TRUE(folderNames(dir.path()).empty());
}

#ifndef _WIN32
// A file size limit makes the system refuse the write past it, as a full
// disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores both the old limit and the old handler, so later tests can write without the cap.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST(SaveZip, ARefusedWriteIsTheErrorAndLeavesNothingBehind) {
  std::vector<ZipEntry> entries;
  // Forty random entries of 100,000 bytes each, stored near full size, pass the 1,000,000-byte
  // limit partway through.
  for (int i = 0; i < 40; ++i) entries.push_back({"e" + std::to_string(i), randomBytes(100'000, i)});
  ScratchFolder dir;
  Result<std::filesystem::path> saved;
  {
    // The limit lasts only for this block, so the checks below run without it.
    FileSizeLimit limit(1'000'000);
    saved = saveZip(dir.path(), "x", entriesOf(entries), {});
  }
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().text().find("write"), std::string::npos) << saved.error().text();
  EXPECT_TRUE(folderNames(dir.path()).empty());
}
#endif

TEST(ZipWriter, TheFirstSinkErrorEndsTheWritingAndIsKept) {
  std::size_t written = 0;
  int calls = 0;
  ZipSink sink = [&](std::string_view bytes) -> Status {
    ++calls;
    // The sink refuses any call that would take the total past 300,000 bytes; random 50,000-byte
    // entries reach that within a few entries.
    if (written + bytes.size() > 300'000) return fail("disk full");
    written += bytes.size();
    return {};
  };
  ZipWriter zip(sink, {});
  Status st;
  // The loop stops at the first failed add, which must report the sink's text.
  for (int i = 0; i < 100 && st; ++i) st = zip.add("e" + std::to_string(i), randomBytes(50'000, i));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "disk full");
  int callsAtError = calls;
  EXPECT_FALSE(zip.add("later", "x"));
  auto end = zip.finish();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().text(), "disk full");
  // No sink call follows the error: the later add and finish fail from the kept error without
  // writing.
  EXPECT_EQ(calls, callsAtError);  // nothing more was written
}

TEST(ZipWriter, NothingIsWrittenAfterTheEnd) {
  std::string archive;
  // The sink appends the bytes and returns an empty Status through the comma operator.
  ZipWriter zip([&](std::string_view bytes) -> Status { return archive.append(bytes), Status(); }, {});
  ASSERT_TRUE(zip.add("a.xml", "<a/>"));
  ASSERT_TRUE(zip.finish());
  std::string complete = archive;
  EXPECT_FALSE(zip.add("b.xml", "<b/>"));
  EXPECT_FALSE(zip.finish());
  // The archive is final after finish; later calls fail and add nothing to it.
  EXPECT_EQ(archive, complete);
}

TEST(ZipWriter, AStopTakesEffectWithinALargeEntry) {
  // A stop asked while an entry's data is being written ends the writing at
  // the next slice, not after the entry.
  std::stop_source stop;
  std::size_t written = 0;
  ZipSink sink = [&](std::string_view bytes) -> Status {
    written += bytes.size();
    // The stop is requested once 2,000,000 bytes have gone to the sink.
    if (written > 2'000'000) stop.request_stop();
    return {};
  };
  ZipWriter zip(sink, stop.get_token());
  auto added = zip.add("large.bin", randomBytes(30'000'000, 3));
  // finish runs only if the add succeeded; otherwise the add's error is the one checked.
  auto end = added ? zip.finish() : added;
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().is(kZipStopped));
  // Under 4,000,000 bytes of a 30,000,000-byte entry shows that the stop was seen partway through
  // the entry's data.
  EXPECT_LT(written, 4'000'000u);
}

}  // namespace
}  // namespace zova::statement
