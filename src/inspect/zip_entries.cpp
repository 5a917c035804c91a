/*
 * Opens an archive over the caller's bytes with libzip and walks its entries in order. An entry is
 * read only when its name ends in ".xml" and its declared sizes stay within the limits, and each
 * one read is offered to the caller. The first entry the caller accepts ends the walk.
 */
#include "inspect/zip_entries.h"

#include <zip.h>

#include <memory>
#include <optional>
#include <string>

#include "inspect/original_limits.h"

namespace zova::inspect {
namespace {

struct ArchiveCloser {
  // zip_discard closes without writing anything back to the read-only source.
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

ArchivePtr openArchive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 the source does not own the bytes, so they must outlive the returned archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  // libzip takes over the source only when the open succeeds; on failure the source is freed here.
  if (source && !za) zip_source_free(source);
  zip_error_fini(&error);
  return ArchivePtr(za);
}

bool isXMLName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  // Only ASCII letters are folded, so "a.XmL" and even ".xml" alone match.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'x' && lower(ext[2]) == 'm' && lower(ext[3]) == 'l';
}

// The entry's bytes when it decompresses to exactly its declared size;
// never reads more than one byte past that size.
std::optional<std::string> readEntry(zip_t* za, zip_uint64_t index, zip_uint64_t size) {
  EntryPtr file(zip_fopen_index(za, index, 0));
  if (!file) return std::nullopt;
  // One byte more than declared is read so that a longer stream shows: declared 10, 11 read, and
  // 11 != 10 rejects the entry.
  std::string data(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    zip_int64_t n = zip_fread(file.get(), data.data() + got, data.size() - got);
    if (n < 0) return std::nullopt;  // damaged stream or wrong checksum
    // zip_fread gives 0 at the end of the data.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != size) return std::nullopt;
  data.resize(got);
  return data;
}

}  // namespace

bool acceptZipEntry(std::string_view archive, const std::function<bool(std::string_view)>& accept) {
  ArchivePtr za = openArchive(archive);
  if (!za) return false;
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  // A negative count means libzip could not count the entries.
  if (count < 0 || count > kMaxZipEntries) return false;
  zip_uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) continue;
    if (!isXMLName(st.name)) continue;
    // A missing or oversized declared size ends the whole walk, not just this entry.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxOriginalBytes) return false;
    // Declared sizes are added before each entry is read, including entries later rejected, so the
    // sum caps the total decompressed.
    total += st.size;
    if (total > kMaxOriginalBytes) return false;
    std::optional<std::string> data = readEntry(za.get(), i, st.size);
    if (data && accept(*data)) return true;
  }
  return false;
}

}  // namespace zova::inspect
