/*
 * Streams entries from a callback into a ZipWriter whose sink writes to a pending file in the
 * folder. The file gets its final name through keep only after the archive is finished and no stop
 * was requested.
 */
#include "export/zip_file.h"

#include "platform/pending_file.h"

namespace zova::statement {
namespace {

Status writeEntries(ZipWriter& zip, const NextZipEntry& next) {
  for (;;) {
    auto entry = next();
    if (!entry) return fail(entry.error());
    // A present result holding nullopt means there are no more entries, so finish writes the
    // directory and end records.
    if (!*entry) return zip.finish();
    if (auto st = zip.add(std::move((*entry)->name), std::move((*entry)->bytes)); !st) return st;
  }
}

}  // namespace

Result<std::filesystem::path> saveZip(const std::filesystem::path& folder, std::string_view stem,
                                      const NextZipEntry& next, std::stop_token stop, ZipOptions options) {
  auto file = platform::PendingFile::create(folder);
  if (!file) return fail(file.error());
  {
    ZipWriter zip([&file](std::string_view bytes) { return file->write(bytes); }, stop, options);
    if (auto st = writeEntries(zip, next); !st) return fail(st.error());
  }
  // A stop that arrives after finish has succeeded still prevents the file from being kept.
  if (stop.stop_requested()) return fail(Error(kZipStopped));
  return file->keep(stem, ".zip");
}

}  // namespace zova::statement
