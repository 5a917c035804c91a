// A new file that appears under its name only when complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pending_file.h"
#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::ScratchFolder;

// Names are sorted so comparisons do not depend on the directory's iteration order.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file already holds the wanted name, so keeping must choose a numbered name and leave that
// file's contents untouched.
TEST(PendingFile, AppearsOnlyWhenKeptAndNeverReplacesAFile) {
  ScratchFolder dir;
  {
    std::ofstream existing(dir / "bang-ke.zip", std::ios::binary);
    existing << "kept as it was";
  }
  auto file = PendingFile::create(dir.path());
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write("new bytes"));
  // Before keep, the written bytes sit under a temporary name in the same folder.
  EXPECT_EQ(folderNames(dir.path()).size(), 2u);  // the existing and the temporary file
  EXPECT_TRUE(std::filesystem::exists(file->temporaryPath()));
  auto kept = file->keep("bang-ke", ".zip");
  ASSERT_TRUE(kept) << kept.error().text();
  // The plain name, count 1, is taken, so the next count, 2, is used.
  EXPECT_EQ(kept->filename().string(), "bang-ke (2).zip");
  EXPECT_EQ(testing::readFile(dir / "bang-ke.zip"), "kept as it was");
  EXPECT_EQ(testing::readFile(*kept), "new bytes");
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"bang-ke (2).zip", "bang-ke.zip"}));
}

// Destroyed without keep, even after 100000 bytes were written, the file leaves the folder empty.
TEST(PendingFile, OneNotKeptLeavesNothing) {
  ScratchFolder dir;
  {
    auto file = PendingFile::create(dir.path());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::string(100'000, 'x')));
  }
  EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(PendingFile, AMissingFolderIsAnError) {
  ScratchFolder dir;
  auto file = PendingFile::create(dir / "missing");
  EXPECT_FALSE(file);
}

// Count 1 gives the plain name; higher counts go in parentheses after a space, before the
// extension, and a non-ASCII stem is kept as given.
TEST(NumberedName, FirstPlainThenNumbered) {
  EXPECT_EQ(numberedName("hoa-don", ".zip", 1), "hoa-don.zip");
  EXPECT_EQ(numberedName("hoa-don", ".zip", 2), "hoa-don (2).zip");
  EXPECT_EQ(numberedName("Hóa đơn", ".zip", 12), "Hóa đơn (12).zip");
}

}  // namespace
}  // namespace zova::platform
