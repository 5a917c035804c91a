/*
 * Checks MemoryFile, a temporary file that other code writes through its path and the test reads
 * back with readAll. Bytes written through the path must read back whole, each file must have its
 * own path, and that path must follow moves. On Windows, the file must lie in the TMP folder and
 * be gone once the object is, even while another handle holds it. removeLeftovers must delete
 * files whose names point at a process that no longer runs. Writes always go through the path,
 * never through the object.
 */
#include "platform/memory_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#include <thread>

#include "support/scratch.h"
#endif

namespace zova::platform {
namespace {

// Writes `bytes` the way a library given only a path does: opens the path,
// truncating, and writes.
void writeThroughPath(const MemoryFile& file, const std::string& bytes) {
  // Truncating matters: a later, shorter write must leave only its own bytes, as "again" after
  // "second" checks.
  std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.is_open()) << file.path();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out.good()) << file.path();
}

TEST(MemoryFile, ReadsBackWhatWasWrittenThroughItsPath) {
  // A 3 MiB buffer (3 << 20 = 3,145,728 bytes) filled with i*7 mod 251. Its pattern repeats every
  // 251 bytes, which lines up with no power-of-two buffer size, so a misplaced or repeated chunk
  // would show. The contents also cover empty input and embedded NULs.
  std::string large(3 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> contents = {"", "PK\x03\x04", std::string("a\0b\0", 4), large};
  for (const std::string& bytes : contents) {
    // Only the size is traced, since the contents may be binary or megabytes long.
    SCOPED_TRACE(bytes.size());
    auto file = MemoryFile::create("zova-test");
    ASSERT_TRUE(file.has_value()) << file.error().text();
    writeThroughPath(*file, bytes);
    auto read = file->readAll();
    ASSERT_TRUE(read.has_value()) << read.error().text();
    // Compared inside EXPECT_TRUE so a failure does not print megabytes of bytes.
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
  // After the move assignment, writes through moved's path reach the file it now holds.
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
  // A non-ASCII folder name stands in for a user name, so the UTF-8 path must pass through fopen
  // unchanged.
  auto temporary = dir.path() / L"Nguy\u1ec5n";
  std::filesystem::create_directory(temporary);
  std::u8string folder = temporary.u8string();
  // TMP is set to the folder's UTF-8 bytes; the check below expects the file to be created
  // directly inside it.
  testing::EnvOverride tmp("TMP", std::string(folder.begin(), folder.end()));
  std::string path;
  {
    auto file = MemoryFile::create("zova-test");
    ASSERT_TRUE(file.has_value()) << file.error().text();
    path = file->path();
    // The longer content is written first, so the second readAll shows that the "wb" reopen
    // truncated the file.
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
  // Outside the block the MemoryFile is destroyed, and its file must be gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
}

// The creation time GetProcessTimes gives, in 100 ns units since 1601.
std::uint64_t creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(process, &created, &exited, &kernel, &user);
  // Joins the two 32-bit halves into one 64-bit count, the form written into leftover names.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A process started and ended: its id and creation time, as one of its
// leftovers names them.
std::pair<DWORD, std::uint64_t> endedProcess() {
  // CreateProcessW may write into the command-line buffer, so it must be a modifiable string.
  std::wstring command = L"cmd.exe /c exit";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
    return {0, 0};
  }
  ::WaitForSingleObject(started.hProcess, 30000);
  std::pair<DWORD, std::uint64_t> ended{started.dwProcessId, creationTime(started.hProcess)};
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return ended;
}

TEST(MemoryFile, LeftoversOfProcessesThatNoLongerRunAreRemovedOnWindows) {
  testing::ScratchFolder dir;
  std::u8string folder = dir.path().u8string();
  testing::EnvOverride tmp("TMP", std::string(folder.begin(), folder.end()));
  auto live = MemoryFile::create("zova-statement");
  ASSERT_TRUE(live.has_value()) << live.error().text();
  const auto [endedId, endedCreated] = endedProcess();
  // An id of 0 means the process could not be started.
  ASSERT_NE(endedId, 0u);
  const std::wstring self = std::to_wstring(::GetCurrentProcessId());
  const std::uint64_t selfCreated = creationTime(::GetCurrentProcess());
  const struct {
    const char* what;
    std::wstring name;
    bool kept;
  } cases[] = {
      {"a process that ended",
       L"zova-statement-" + std::to_wstring(endedId) + L"-" + std::to_wstring(endedCreated) + L"-0-7.tmp", false},
      {"this id, taken over from an earlier process",
       L"zova-statement-" + self + L"-" + std::to_wstring(selfCreated - 1) + L"-0-7.tmp", false},
      {"an id no process has", L"zova-statement-4294967292-1-0-7.tmp", false},
      {"another program's name", L"other-" + self + L"-1-0-7.tmp", true},
      {"no creator in the name", L"zova-statement-a-b-c.tmp", true},
  };
  // Names follow prefix-id-creation-…-.tmp. The same id with a different creation time is treated
  // as an ended process, so a reused id does not protect a leftover. A different prefix, or fields
  // that are not numbers, are kept.
  for (const auto& c : cases) std::ofstream(dir.path() / c.name) << "x";
  MemoryFile::removeLeftovers();
  // The live file of this very process must survive the sweep.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(live->path()))) << "this process's own file";
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir.path() / c.name), c.kept) << c.what;
}

// An antivirus opening the finished file without sharing deletion: the
// file still goes once it lets go.
TEST(MemoryFile, IsRemovedOnceAProgramHoldingItLetsGoOnWindows) {
  std::string path;
  HANDLE holder = INVALID_HANDLE_VALUE;
  {
    auto file = MemoryFile::create("zova-test");
    ASSERT_TRUE(file.has_value()) << file.error().text();
    path = file->path();
    // The holder shares reading and writing but not deletion.
    holder = ::CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread release([holder] {
      ::Sleep(200);
      ::CloseHandle(holder);
    });
    // Detached so the block can end, and the MemoryFile be destroyed, while the handle is still
    // open.
    release.detach();
  }
  // Checked right after the block, though the holder's handle closes only about 200 ms later.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
}
#endif

}  // namespace
}  // namespace zova::platform
