// A temporary folder under a Vietnamese user name, as fopen must take it
// where the process's code page is an old one (Windows 10 before 1903).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/narrow_path.h"
#include "support/scratch.h"

namespace zova::platform {
namespace {

// The narrow path read back as the C library would, in the code page.
std::wstring readBack(const std::string& narrow, unsigned codePage) {
  std::wstring wide(narrow.size() * 2 + 1, L'\0');
  int n = ::MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(),
                                static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return wide;
}

// Whether two paths name one existing folder.
bool sameFolder(const std::wstring& a, const std::wstring& b) {
  auto id = [](const std::wstring& p) {
    HANDLE h = ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    return ok ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^ info.dwVolumeSerialNumber
              : 0;
  };
  return id(a) != 0 && id(a) == id(b);
}

TEST(NarrowPath, GivesAPathTheCodePageReadsBackToTheSameFolder) {
  testing::ScratchFolder dir;
  const auto plain = dir.path() / L"Temp";
  const auto vietnamese = dir.path() / L"Nguy\u1ec5n" / L"Temp";
  std::filesystem::create_directories(plain);
  std::filesystem::create_directories(vietnamese);
  const struct {
    const char* what;
    std::filesystem::path path;
    unsigned codePage;
  } cases[] = {
      {"UTF-8 code page", vietnamese, CP_UTF8},
      {"plain name, Western code page", plain, 1252},
      {"Vietnamese name, Western code page", vietnamese, 1252},
      {"Vietnamese name, Vietnamese code page (no precomposed \u1ec5)", vietnamese, 1258},
  };
  int refused = 0;
  for (const auto& c : cases) {
    auto narrow = narrowPathIn(c.path, c.codePage);
    if (!narrow) {
      // Only where the volume makes no short names (Windows may turn them off).
      EXPECT_TRUE(narrow.error().is(kPathNotInCodePage)) << c.what << ": " << narrow.error().text();
      EXPECT_NE(narrow.error().text().find("Nguy"), std::string::npos) << c.what << ": " << narrow.error().text();
      EXPECT_NE(c.path, plain) << c.what;
      ++refused;
      continue;
    }
    EXPECT_TRUE(sameFolder(readBack(*narrow, c.codePage), c.path.native())) << c.what << ": " << *narrow;
  }
  if (refused > 0) GTEST_SKIP() << "this volume makes no short names: " << refused << " refused";
}

TEST(NarrowPath, RefusesAPathWithNeitherFormInTheCodePage) {
  testing::ScratchFolder dir;
  // A path that does not exist has no short form.
  auto narrow = narrowPathIn(dir.path() / L"Nguy\u1ec5n", 1252);
  ASSERT_FALSE(narrow.has_value()) << *narrow;
  EXPECT_TRUE(narrow.error().is(kPathNotInCodePage)) << narrow.error().text();
}

}  // namespace
}  // namespace zova::platform
