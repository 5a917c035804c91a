// Small private files: written so no other user can read them at any
// moment, read only when they are this user's own and nobody else's.
#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch.h"

namespace zova::platform {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

// The file is created with default bits, and the exact mode is then set, so the umask has no
// effect on the result.
void writePlain(const fs::path& p, const std::string& text, fs::perms mode) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

TEST(WritePrivateFile, GivesMode0600WhateverTheUmaskAndReadsBack) {
  ScratchFolder dir;
  // With umask 0, a plain create could leave group and others bits, yet 0600 is still expected;
  // the umask is restored before any assertion can return.
  mode_t old = ::umask(0);
  auto written = writePrivateFile(dir / "f", "text\n");
  ::umask(old);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(testing::fileMode(dir / "f"), 0600u);
  auto read = readPrivateFile(dir / "f", 5);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, "text\n");
  // The temporary name used while writing must not be left behind.
  EXPECT_FALSE(fs::exists(dir / "f.new"));
}

TEST(WritePrivateFile, ReplacesLinksAndLeftoversWithoutFollowingThem) {
  ScratchFolder dir;
  writePlain(dir / "target", "keep", fs::perms(0644));
  fs::create_symlink(dir / "target", dir / "f");
  // Both the target name and the temporary name are links to one file that must stay untouched.
  fs::create_symlink(dir / "target", dir / "f.new");  // as a crash or an attacker might leave it
  ASSERT_TRUE(writePrivateFile(dir / "f", "new"));
  // The target's contents and mode being unchanged show that neither link was written through or
  // had its permissions changed.
  EXPECT_EQ(testing::readFile(dir / "target"), "keep");
  EXPECT_EQ(testing::fileMode(dir / "target"), 0644u);
  // The link at f is replaced by a regular file, not followed.
  EXPECT_FALSE(fs::is_symlink(dir / "f"));
  EXPECT_EQ(readPrivateFile(dir / "f", 10).value_or(""), "new");
}

// Each case is built in its own fresh folder and read with a bound of 4 bytes; every one must be
// refused.
TEST(ReadPrivateFile, RefusesWhatIsNotThisUsersPrivateFileOrTooLong) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"group may read", [](const fs::path& d) { writePlain(d / "f", "x", fs::perms(0640)); }},
      {"others may read", [](const fs::path& d) { writePlain(d / "f", "x", fs::perms(0604)); }},
      {"others may write", [](const fs::path& d) { writePlain(d / "f", "x", fs::perms(0602)); }},
      {"longer than the bound", [](const fs::path& d) { writePlain(d / "f", "12345", fs::perms(0600)); }},
      {"a link to a private file",
       [](const fs::path& d) {
         writePlain(d / "t", "x", fs::perms(0600));
         fs::create_symlink(d / "t", d / "f");
       }},
      {"a folder", [](const fs::path& d) { fs::create_directory(d / "f"); }},
      {"a pipe", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "f").c_str(), 0600), 0); }},
      {"another user's",
       [](const fs::path& d) {
         writePlain(d / "f", "x", fs::perms(0600));
         ASSERT_EQ(::chown((d / "f").c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    // Handing a file to uid 65534 needs root, so that case is skipped otherwise.
    if (std::string(c.what) == "another user's" && ::geteuid() != 0) continue;  // needs root to give it away
    ScratchFolder dir;
    c.make(dir.path());
    auto read = readPrivateFile(dir / "f", 4);
    EXPECT_FALSE(read) << c.what << ": read \"" << read.value_or("") << "\"";
  }
  ScratchFolder dir;
  writePlain(dir / "f", "1234", fs::perms(0600));
  // value_or("refused") makes a refusal show in the message; a 4-byte file with a bound of 4 is
  // accepted, while the 5-byte case above is refused.
  EXPECT_EQ(readPrivateFile(dir / "f", 4).value_or("refused"), "1234") << "exactly the bound is fine";
}

}  // namespace
}  // namespace zova::platform
