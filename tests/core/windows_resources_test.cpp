// The resources every Windows executable of ours carries: the manifest that
// makes UTF-8 the process's code page, and the version resource made from
// the VERSION file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/version.h"

namespace zova {
namespace {

std::wstring wide(const std::string& text) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The version resource of this very program.
std::vector<char> ownVersionBlock() {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const char* data = static_cast<const char*>(::LockResource(loaded));
  DWORD size = ::SizeofResource(nullptr, found);
  // VerQueryValueW may write into the block it reads: work on a copy.
  return std::vector<char>(data, data + size);
}

TEST(WindowsResources, ManifestMakesUtf8TheCodePage) {
  EXPECT_EQ(::GetACP(), 65001u);
  // A narrow C library call takes a UTF-8 path.
  std::string name = std::string("zova-\xC4\x91\xC6\xA1n-") + std::to_string(::GetCurrentProcessId()) + ".txt";
  std::FILE* out = std::fopen(name.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fclose(out);
  std::wstring wideName = wide(name);
  EXPECT_NE(::GetFileAttributesW(wideName.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(::DeleteFileW(wideName.c_str()));
}

TEST(WindowsResources, VersionResourceComesFromVersionFile) {
  std::vector<char> block = ownVersionBlock();
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, versionText());
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);

  struct Field {
    const wchar_t* path;
    std::wstring expected;
  } fields[] = {
      {L"\\StringFileInfo\\042a04b0\\ProductName", wide("ZOVA H\xC3\xB3"
                                                        "a \xC4\x90\xC6\xA1n")},
      {L"\\StringFileInfo\\042a04b0\\ProductVersion", wide(versionText())},
      {L"\\StringFileInfo\\042a04b0\\FileVersion", wide(versionText())},
  };
  for (const Field& field : fields) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), field.path, reinterpret_cast<void**>(&value), &chars)) << field.path;
    EXPECT_EQ(std::wstring(value), field.expected);
  }
}

}  // namespace
}  // namespace zova
