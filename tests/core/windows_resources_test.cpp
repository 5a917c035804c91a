// The resources every Windows executable of ours carries: the manifest that
// makes UTF-8 the process's code page, and the version resource made from
// the VERSION file; and the icon in the program zova-hoadon.exe, read back
// from the built file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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
      // The publisher, as the installer, the .deb and the data folder name it.
      {L"\\StringFileInfo\\042a04b0\\CompanyName", L"Quillmar"},
  };
  for (const Field& field : fields) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), field.path, reinterpret_cast<void**>(&value), &chars)) << field.path;
    EXPECT_EQ(std::wstring(value), field.expected);
  }
}

// One image of an icon: its size as the directory gives it (0 for 256) and
// its bytes.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;
};

std::uint32_t little(const unsigned char* at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// The images of an .ico file: a 6-byte header, 16-byte directory entries
// (width, height, ..., byte count at 8, file offset at 12), then the data.
std::vector<IconImage> icoImages(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<IconImage> images;
  if (file.size() < 6 || little(&file[2], 2) != 1) return images;
  std::size_t count = little(&file[4], 2);
  for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
    const unsigned char* entry = &file[6 + 16 * i];
    std::size_t size = little(entry + 8, 4);
    std::size_t offset = little(entry + 12, 4);
    if (offset + size > file.size()) break;
    images.push_back({entry[0], entry[1], {file.begin() + offset, file.begin() + offset + size}});
  }
  return images;
}

std::vector<unsigned char> resourceBytes(HMODULE module, HRSRC found) {
  const auto* data = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)));
  if (data == nullptr) return {};
  return {data, data + ::SizeofResource(module, found)};
}

// The images of an icon group resource: a 6-byte header, then 14-byte
// entries (width, height, ..., byte count at 8, the image's RT_ICON id at 12).
std::vector<IconImage> iconGroupImages(HMODULE module, WORD group) {
  std::vector<IconImage> images;
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(group), MAKEINTRESOURCEW(14));
  if (found == nullptr) return images;
  std::vector<unsigned char> dir = resourceBytes(module, found);
  if (dir.size() < 6) return images;
  std::size_t count = little(&dir[4], 2);
  for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= dir.size(); ++i) {
    const unsigned char* entry = &dir[6 + 14 * i];
    WORD id = static_cast<WORD>(little(entry + 12, 2));
    HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
    images.push_back(
        {entry[0], entry[1], image == nullptr ? std::vector<unsigned char>{} : resourceBytes(module, image)});
  }
  return images;
}

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

class ProgramIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExW(wide(ZOVA_PROGRAM_FILE).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << ZOVA_PROGRAM_FILE;
  }
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProgramIcon, GroupOneHoldsEveryImageOfTheIconFile) {
  std::vector<IconImage> expected = icoImages(ZOVA_ICON_FILE);
  ASSERT_FALSE(expected.empty()) << ZOVA_ICON_FILE;
  std::vector<IconImage> actual = iconGroupImages(module_, 1);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].width, expected[i].width) << "image " << i;
    EXPECT_EQ(actual[i].height, expected[i].height) << "image " << i;
    EXPECT_TRUE(actual[i].bytes == expected[i].bytes) << "image " << i << " differs from the .ico's";
  }
}

TEST_F(ProgramIcon, IsTheOnlyGroupSoTheShellShowsIt) {
  int groups = 0;
  ::EnumResourceNamesW(module_, MAKEINTRESOURCEW(14), countName, reinterpret_cast<LONG_PTR>(&groups));
  EXPECT_EQ(groups, 1);
  // What Explorer and a shortcut do: the file's first icon, large and small.
  HICON large = nullptr;
  HICON small = nullptr;
  UINT extracted = ::ExtractIconExW(wide(ZOVA_PROGRAM_FILE).c_str(), 0, &large, &small, 1);
  EXPECT_EQ(extracted, 2u);
  EXPECT_NE(large, nullptr);
  EXPECT_NE(small, nullptr);
  if (large != nullptr) ::DestroyIcon(large);
  if (small != nullptr) ::DestroyIcon(small);
}

}  // namespace
}  // namespace zova
