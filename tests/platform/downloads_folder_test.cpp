// Where the Downloads folder is found on Linux, and that it is created.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/downloads_folder.h"
#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::EnvOverride;
using testing::ScratchFolder;

// Each test starts with HOME at a fresh scratch folder and with XDG_CONFIG_HOME and
// XDG_DOWNLOAD_DIR unset. Members are built in declaration order, so `home` exists before
// `homeVar` reads its path. The overrides put the environment back when the fixture goes.
class DownloadsFolder : public ::testing::Test {
 protected:
  ScratchFolder home;
  EnvOverride homeVar{"HOME", home.path().string()};
  EnvOverride config{"XDG_CONFIG_HOME", std::nullopt};
  EnvOverride download{"XDG_DOWNLOAD_DIR", std::nullopt};

  void writeUserDirs(const std::filesystem::path& configFolder, const std::string& text) {
    std::filesystem::create_directories(configFolder);
    std::ofstream(configFolder / "user-dirs.dirs") << text;
  }
};

TEST_F(DownloadsFolder, FallsBackToDownloadsInHomeAndCreatesIt) {
  auto folder = downloadsFolder();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(*folder, home.path() / "Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

TEST_F(DownloadsFolder, ReadsUserDirsInTheConfigFolder) {
  // With XDG_CONFIG_HOME unset, user-dirs.dirs is read from $HOME/.config. The $HOME inside the
  // quoted value expands to the scratch home.
  writeUserDirs(home / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Tải về\"\n");
  EXPECT_EQ(downloadsFolder(), home.path() / "Tải về");
  EnvOverride other("XDG_CONFIG_HOME", (home / "other").string());
  writeUserDirs(home / "other", "XDG_DOWNLOAD_DIR=\"$HOME/khac\"\n");
  EXPECT_EQ(downloadsFolder(), home.path() / "khac");
  EXPECT_TRUE(std::filesystem::is_directory(home / "khac"));
}

TEST_F(DownloadsFolder, TheVariableComesFirst) {
  writeUserDirs(home / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Tải về\"\n");
  EnvOverride set("XDG_DOWNLOAD_DIR", (home / "bien").string());
  EXPECT_EQ(downloadsFolder(), home.path() / "bien");
  // A relative XDG_DOWNLOAD_DIR is passed over. The answer falls back to the user-dirs.dirs entry,
  // not to $HOME/Downloads.
  EnvOverride relative("XDG_DOWNLOAD_DIR", "relative");
  EXPECT_EQ(downloadsFolder(), home.path() / "Tải về");
}

}  // namespace
}  // namespace zova::platform
