// The Downloads known folder on Windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/downloads_folder.h"

namespace zova::platform {
namespace {

TEST(DownloadsFolder, IsTheUsersKnownFolderAndExists) {
  auto folder = downloadsFolder();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

}  // namespace
}  // namespace zova::platform
