// The POSIX file's views of the file: each reads the file's bytes up to its
// own length, also after the file grew inside the addresses reserved at
// first or past them (a new range), and each stays readable after newer
// views and the file itself are gone (readers hold views while the writer
// grows the file and remaps).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/file.h"
#include "support/scratch.h"

namespace zova::store {
namespace {

using testing::ScratchFolder;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

void writeText(File& file, std::string_view text, std::uint64_t offset) {
  std::span<const std::byte> part(reinterpret_cast<const std::byte*>(text.data()), text.size());
  ASSERT_TRUE(file.writeAt({&part, 1}, offset).has_value());
}

std::string readText(const Mapping& view, std::uint64_t offset, std::size_t size) {
  if (offset + size > view.size()) return "<past the view>";
  return {reinterpret_cast<const char*>(view.data() + offset), size};
}

TEST(StoreMapping, ViewsReadTheFileAcrossGrowthAndOutliveTheFile) {
  ScratchFolder dir;
  auto opened = openSystemFile(dir.file(), 0600);
  ASSERT_TRUE(opened.has_value());
  std::unique_ptr<File> file = std::move(*opened);

  // Each step grows the (sparse) file, writes a mark at its offset and
  // takes a view of the new length; every view then reads every mark it
  // covers.
  struct Step {
    const char* mark;
    std::uint64_t length;
    std::uint64_t at;
  } steps[] = {
      {"first", 32 * 1024, 100},
      {"inside the first range", 64 * 1024, 40000},
      {"just below a GiB", kGiB, kGiB - 4096},
      {"past the first range", 3 * kGiB, 2 * kGiB + 12345},
  };
  std::vector<std::shared_ptr<const Mapping>> views;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mark);
    ASSERT_TRUE(file->resize(s.length).has_value());
    writeText(*file, s.mark, s.at);
    auto view = file->map(s.length);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ((*view)->size(), s.length);
    views.push_back(std::move(*view));
  }
  // A hint reaching past a view's end must stay inside it.
  for (const auto& v : views) v->prefetch(v->size() - 8192, 4 * kGiB);

  auto expectMarks = [&](const char* when) {
    SCOPED_TRACE(when);
    for (std::size_t v = 0; v < views.size(); ++v) {
      for (const Step& s : steps) {
        if (s.at + std::strlen(s.mark) > views[v]->size()) continue;
        EXPECT_EQ(readText(*views[v], s.at, std::strlen(s.mark)), s.mark) << "view " << v;
      }
    }
  };
  expectMarks("file open");
  file.reset();
  expectMarks("file closed");
  // The oldest views outlive the newest.
  while (views.size() > 1) {
    views.pop_back();
    expectMarks("newer views gone");
  }
}

}  // namespace
}  // namespace zova::store
