// Reading the Downloads folder from user-dirs.dirs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/downloads_folder.h"

namespace zova::platform {
namespace {

TEST(DownloadDirFromUserDirs, TakesTheLineTheShellWould) {
  struct Case {
    std::string text;
    std::optional<std::string> folder;
  };
  // $HOME counts only at the start of the quoted value, followed by / or the end. The last
  // assignment wins. Leading blanks and a CR are dropped, and escaped quotes are unescaped.
  // Relative, unquoted, commented-out or differently named lines give nothing.
  const std::vector<Case> cases = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/an/Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Tải về\"\n", "/home/an/Tải về"},
      {"XDG_DOWNLOAD_DIR=\"/data/tai-ve\"", "/data/tai-ve"},
      {"  XDG_DOWNLOAD_DIR=\"$HOME/a\"\r\n", "/home/an/a"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/an/b"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"\n", "/home/an/with \"quote\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/an"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n", std::nullopt},  // not $HOME
      {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},     // relative
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},   // unquoted
      {"#XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR_OLD=\"$HOME/x\"\n", std::nullopt},
      {"", std::nullopt},
  };
  // The home folder is passed in, so the result does not depend on the environment of the run.
  for (const Case& c : cases) EXPECT_EQ(downloadDirFromUserDirs(c.text, "/home/an"), c.folder) << c.text;
}

}  // namespace
}  // namespace zova::platform
