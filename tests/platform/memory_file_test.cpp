#include "platform/memory_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include "support/scratch.h"
#endif

namespace zova::platform {
namespace {

// Writes `bytes` the way a library given only a path does: opens the path,
// truncating, and writes.
void writeThroughPath(const MemoryFile& file, const std::string& bytes) {
  std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.is_open()) << file.path();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out.good()) << file.path();
}

TEST(MemoryFile, ReadsBackWhatWasWrittenThroughItsPath) {
  std::string large(3 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> contents = {"", "PK\x03\x04", std::string("a\0b\0", 4), large};
  for (const std::string& bytes : contents) {
    SCOPED_TRACE(bytes.size());
    auto file = MemoryFile::create("zova-test");
    ASSERT_TRUE(file.has_value()) << file.error().text();
    writeThroughPath(*file, bytes);
    auto read = file->readAll();
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_TRUE(*read == bytes) << "read " << read->size() << " bytes";
  }
}

TEST(MemoryFile, EachFileIsItsOwnAndMovesKeepIt) {
  auto first = MemoryFile::create("zova-test");
  auto second = MemoryFile::create("zova-test");
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(first->path(), second->path());
  writeThroughPath(*first, "first");
  writeThroughPath(*second, "second");

  MemoryFile moved(std::move(*first));
  EXPECT_EQ(moved.readAll().value_or("?"), "first");
  moved = std::move(*second);
  EXPECT_EQ(moved.readAll().value_or("?"), "second");
  writeThroughPath(moved, "again");
  EXPECT_EQ(moved.readAll().value_or("?"), "again");
}

#if defined(_WIN32)
// The writer library opens the path with the C library's fopen; the file is
// a real one in the temporary folder, so it must go when the MemoryFile does.
// The temporary folder lies under the user's name, which may be Vietnamese:
// the program's UTF-8 code page lets fopen take the UTF-8 path.
TEST(MemoryFile, TakesTheCLibrarysWritesAndLeavesNothingBehindOnWindows) {
  testing::ScratchFolder dir;
  auto temporary = dir.path() / L"Nguy\u1ec5n";
  std::filesystem::create_directory(temporary);
  std::u8string folder = temporary.u8string();
  testing::EnvOverride tmp("TMP", std::string(folder.begin(), folder.end()));
  std::string path;
  {
    auto file = MemoryFile::create("zova-test");
    ASSERT_TRUE(file.has_value()) << file.error().text();
    path = file->path();
    for (const char* content : {"first, longer", "second"}) {
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr) << path;
      std::fputs(content, out);
      ASSERT_EQ(std::fclose(out), 0);
      EXPECT_EQ(file->readAll().value_or("?"), content);
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
    EXPECT_EQ(std::filesystem::u8path(path).parent_path(), temporary) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
}
#endif

}  // namespace
}  // namespace zova::platform
