#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::EnvOverride;
using testing::ScratchFolder;

TEST(UserConfigFolder, FollowsXdgThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> want;  // nullopt: an error
  };
  const Case cases[] = {
      {"absolute xdg wins", "/x/conf", "/home/u", "/x/conf"},
      {"relative xdg ignored", "rel/conf", "/home/u", "/home/u/.config"},
      {"empty xdg ignored", "", "/home/u", "/home/u/.config"},
      {"no xdg", std::nullopt, "/home/u", "/home/u/.config"},
      {"absolute xdg without home", "/x/conf", std::nullopt, "/x/conf"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"relative xdg and empty home", "rel", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EnvOverride xdg("XDG_CONFIG_HOME", c.xdg);
    EnvOverride home("HOME", c.home);
    auto got = userConfigFolder();
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
      EXPECT_EQ(got->string(), *c.want) << c.name;
    } else {
      EXPECT_FALSE(got.has_value()) << c.name;
    }
  }
}

TEST(MakePrivateFolders, CreatesEveryMissingParentWithMode0700) {
  ScratchFolder dir;
  mode_t old = ::umask(022);
  auto target = dir / "a" / "b" / "c";
  auto st = makePrivateFolders(target);
  ::umask(old);
  ASSERT_TRUE(st.has_value()) << st.error().text();
  for (const auto& p : {dir / "a", dir / "a" / "b", target}) EXPECT_EQ(testing::fileMode(p), 0700u) << p;
}

TEST(MakePrivateFolders, LeavesAnExistingFolderAsItIs) {
  ScratchFolder dir;
  auto target = dir / "kept";
  std::filesystem::create_directory(target);
  std::filesystem::permissions(target, std::filesystem::perms(0755));
  ASSERT_TRUE(makePrivateFolders(target).has_value());
  EXPECT_EQ(testing::fileMode(target), 0755u);
}

TEST(MakePrivateFolders, FailsWithTheSystemTextWhenAFileIsInTheWay) {
  ScratchFolder dir;
  std::ofstream(dir / "file") << "x";
  auto st = makePrivateFolders(dir / "file" / "sub");
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().text().find("Not a directory"), std::string::npos) << st.error().text();
}

}  // namespace
}  // namespace zova::platform
