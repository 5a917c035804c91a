/*
 * Checks the POSIX side of the folder helpers. It covers where userConfigFolder looks, given
 * XDG_CONFIG_HOME and HOME. It checks that makePrivateFolders creates missing folders with mode
 * 0700 and leaves existing ones untouched. It checks how makeFolderPrivate and makeFilePrivate
 * repair modes, and how they refuse links, other kinds of file and another user's files without
 * changing them. Variables are set through EnvOverride, and each case works in its own
 * ScratchFolder, so no case sees another's files or environment.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // XDG_CONFIG_HOME is taken only when it is absolute and non-empty; otherwise the answer is HOME
  // plus "/.config". A missing or empty HOME is an error only when that fallback is needed, as the
  // "absolute xdg without home" case shows.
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
    // Both overrides live only for one loop pass, so each case's variables are restored before the
    // next case sets its own.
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
  // Under umask 022 a folder made with default modes would be 0755. Getting 0700 shows the mode is
  // set explicitly. The old mask is restored before the first ASSERT, so a failure cannot leave
  // the process's mask changed.
  mode_t old = ::umask(022);
  auto target = dir / "a" / "b" / "c";
  auto st = makePrivateFolders(target);
  ::umask(old);
  ASSERT_TRUE(st.has_value()) << st.error().text();
  for (const auto& p : {dir / "a", dir / "a" / "b", target}) EXPECT_EQ(testing::fileMode(p), 0700u) << p;
}

// A folder that already exists keeps its 0755: only folders the call creates are made private.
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
  // The error carries the system's own message for a path component that is a file, not a folder.
  EXPECT_NE(st.error().text().find("Not a directory"), std::string::npos) << st.error().text();
}

// Each case builds `path` in a fresh folder and makes it private with the
// folder or the file function.
TEST(MakePrivate, RepairsModesAndRefusesLinksAndOtherKindsUnchanged) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    bool folder;                        // makeFolderPrivate, else makeFilePrivate
    void (*build)(const fs::path& at);  // makes `at` (and any target beside it)
    bool ok;
    unsigned modeAfter;        // of `at` itself (lstat), 0: not there
    unsigned targetModeAfter;  // of "target" beside it; 0: no target
    const char* errorPart;
  } cases[] = {
      {"open folder", true, [](const fs::path& at) { fs::create_directory(at), fs::permissions(at, fs::perms(0755)); },
       true, 0700, 0, nullptr},
      {"closed folder", true, [](const fs::path& at) { fs::create_directory(at), fs::permissions(at, fs::perms(0)); },
       true, 0700, 0, nullptr},
      {"readable file", false,
       [](const fs::path& at) { std::ofstream(at) << "x", fs::permissions(at, fs::perms(0644)); }, true, 0600, 0,
       nullptr},
      {"missing file", false, [](const fs::path&) {}, true, 0, 0, nullptr},
      {"missing folder", true, [](const fs::path&) {}, false, 0, 0, "No such file"},
      {"link to a folder", true,
       [](const fs::path& at) {
         fs::create_directory(at.parent_path() / "target");
         fs::permissions(at.parent_path() / "target", fs::perms(0755));
         fs::create_directory_symlink("target", at);
       },
       false, 0777, 0755, "symbolic link"},
      {"link to a file", false,
       [](const fs::path& at) {
         std::ofstream(at.parent_path() / "target") << "x";
         fs::permissions(at.parent_path() / "target", fs::perms(0644));
         fs::create_symlink("target", at);
       },
       false, 0777, 0644, "symbolic link"},
      {"pipe as the file", false, [](const fs::path& at) { ::mkfifo(at.c_str(), 0644); }, false, 0644, 0,
       "not a regular file"},
      {"folder as the file", false,
       [](const fs::path& at) { fs::create_directory(at), fs::permissions(at, fs::perms(0755)); }, false, 0755, 0,
       "not a regular file"},
      {"file as the folder", true,
       [](const fs::path& at) { std::ofstream(at) << "x", fs::permissions(at, fs::perms(0644)); }, false, 0644, 0,
       "Not a directory"},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    auto at = dir / "private";
    c.build(at);
    auto st = c.folder ? makeFolderPrivate(at) : makeFilePrivate(at);
    ASSERT_EQ(st.has_value(), c.ok) << c.what << ": " << (st ? "" : st.error().text());
    if (!c.ok) {
      EXPECT_NE(st.error().text().find(c.errorPart), std::string::npos) << c.what << ": " << st.error().text();
      // These failures come from the kind of path, so none of them may be reported as another
      // user's.
      EXPECT_FALSE(st.error().is(kOwnedByAnotherUser)) << c.what;
    }
    struct stat info {};
    bool there = ::lstat(at.c_str(), &info) == 0;
    // lstat does not follow links, so for the link cases 0777 is the link's own mode. The target's
    // mode is checked separately to show nothing was changed through the link. "missing file"
    // passes with nothing created, while "missing folder" fails. "closed folder" at mode 0 still
    // comes back as 0700.
    EXPECT_EQ(there ? info.st_mode & 07777 : 0u, c.modeAfter) << c.what;
    if (c.targetModeAfter) {
      EXPECT_EQ(testing::fileMode(dir / "target"), c.targetModeAfter) << c.what;
    }
  }
}

TEST(MakePrivate, RefusesAFolderOrFileOfAnotherUserAndLeavesItAsItIs) {
  // Only root can chown a file to a uid and gid other than its own; 65534 is used for both.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ScratchFolder dir;
  auto folder = dir / "folder", file = dir / "file";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  std::ofstream(file) << "x";
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);

  // Both calls run while the initializer list is built, before any check. Each error must name the
  // path it refused.
  for (const auto& [p, st] : {std::pair{folder, makeFolderPrivate(folder)}, std::pair{file, makeFilePrivate(file)}}) {
    ASSERT_FALSE(st.has_value()) << p;
    EXPECT_TRUE(st.error().is(kOwnedByAnotherUser)) << st.error().text();
    EXPECT_NE(st.error().text().find(p.string()), std::string::npos) << st.error().text();
  }
  // The unchanged modes show the refusal came before any change of mode.
  EXPECT_EQ(testing::fileMode(folder), 0755u);
  EXPECT_EQ(testing::fileMode(file), 0644u);
}

}  // namespace
}  // namespace zova::platform
