/*
 * Writes a new file under a random hidden name in its target folder, and gives it its final name
 * only once it has been flushed. create makes the temporary file through pending::createNew. write
 * appends to it and, every kWriteBehind bytes, starts write-back of the span written since the
 * last one. keep flushes and closes the file, then tries numbered names until a rename that
 * refuses existing names succeeds. The Handle holds the folder, both paths, the native file and
 * the byte counters; the destructor closes the file and removes the temporary unless keep marked
 * it kept.
 */
#include "platform/pending_file.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pending_file_system.h"
#include "platform/secure_random.h"

namespace zova::platform {

struct PendingFile::Handle {
  std::filesystem::path folder;
  std::filesystem::path path;
  pending::NativeFile file = pending::kClosed;
  // Set only after a successful rename in keep, so the destructor then skips removing the
  // temporary path.
  bool kept = false;
  // Total bytes appended so far; write compares it with writtenBack to decide when to start the
  // next write-back.
  std::uint64_t written = 0;
  std::uint64_t writtenBack = 0;  // where the last write-back started up to
};

namespace {

// How much is written before its write to disk is started.
constexpr std::uint64_t kWriteBehind = 8u << 20;

// A hidden name no one else picks: ".zova-<16 hex digits>.part".
Result<std::string> temporaryName() {
  std::array<std::byte, 8> random{};
  // 8 random bytes give the 16 hex digits; a failing random source makes create fail.
  if (auto st = fillSecureRandom(random); !st) return fail(st.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".zova-";
  for (std::byte b : random) {
    // The high nibble comes first, so the byte 0xa7 becomes "a7".
    name += kHex[std::to_integer<unsigned>(b) >> 4];
    name += kHex[std::to_integer<unsigned>(b) & 15];
  }
  return name + ".part";
}

// A UTF-8 name as a path on either system.
std::filesystem::path utf8Path(const std::string& name) { return std::u8string(name.begin(), name.end()); }

}  // namespace

std::string numberedName(std::string_view stem, std::string_view extension, int number) {
  std::string name(stem);
  // Number 1 gives stem and extension alone; number 3 with stem "a" and extension ".txt" gives "a
  // (3).txt".
  if (number > 1) name += " (" + std::to_string(number) + ")";
  name += extension;
  return name;
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& folder) {
  auto name = temporaryName();
  if (!name) return fail(name.error());
  auto handle = std::make_unique<Handle>();
  handle->folder = folder;
  handle->path = folder / *name;
  // createNew fails when the name already exists, so a clash is an error, never an overwrite.
  auto file = pending::createNew(handle->path);
  if (!file) return fail(file.error());
  handle->file = *file;
  return PendingFile(std::move(handle));
}

PendingFile::PendingFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PendingFile::PendingFile(PendingFile&&) noexcept = default;
PendingFile& PendingFile::operator=(PendingFile&&) noexcept = default;

PendingFile::~PendingFile() {
  // A moved-from PendingFile has a null handle_ and does nothing here.
  if (!handle_) return;
  pending::closeQuietly(handle_->file);
  if (!handle_->kept) pending::removeQuietly(handle_->path);
}

const std::filesystem::path& PendingFile::temporaryPath() const { return handle_->path; }

Status PendingFile::write(std::string_view bytes) {
  if (auto st = pending::writeAll(handle_->file, handle_->path, bytes); !st) return st;
  Handle& h = *handle_;
  h.written += bytes.size();
  // With kWriteBehind at 8 MiB and writes of 3 MiB each, the third write starts write-back of
  // bytes 0 to 9 MiB, and writtenBack becomes 9 MiB.
  if (h.written - h.writtenBack >= kWriteBehind) {
    pending::startWriteBack(h.file, h.writtenBack, h.written - h.writtenBack);
    h.writtenBack = h.written;
  }
  return {};
}

Result<std::filesystem::path> PendingFile::keep(std::string_view stem, std::string_view extension) {
  // The file is on disk and closed before any rename; if this fails, the temporary stays and the
  // destructor removes it.
  if (auto st = pending::flushAndClose(handle_->file, handle_->path); !st) return fail(st.error());
  for (int number = 1; number <= kMaxNumberedNames; ++number) {
    auto target = handle_->folder / utf8Path(numberedName(stem, extension, number));
    auto renamed = pending::renameNoReplace(handle_->path, target);
    if (!renamed) return fail(renamed.error());
    // false means the name is taken, so the next number is tried.
    if (!*renamed) continue;
    handle_->kept = true;
    return target;
  }
  // Reached only when all kMaxNumberedNames names were taken.
  return fail("no free name for " + numberedName(stem, extension, 1) + " in " + handle_->folder.string());
}

}  // namespace zova::platform
