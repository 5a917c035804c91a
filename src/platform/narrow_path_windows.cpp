#include <windows.h>

#include <optional>

#include "platform/narrow_path.h"
#include "platform/wide_text.h"

namespace zova::platform {
namespace {

// `text` in the code page, or nullopt when some character is not in it as
// such: never a look-alike ("ễ" does not become "e"), nor a form that reads
// back otherwise (code page 1258 keeps "ễ" only as "ê" and a combining
// tilde, another name to the file system).
std::optional<std::string> inCodePage(const std::wstring& text, unsigned codePage) {
  if (text.empty()) return std::string();
  BOOL lost = FALSE;
  const int length = static_cast<int>(text.size());
  int n = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, nullptr, &lost);
  if (n <= 0 || lost) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, out.data(), n, nullptr, &lost);
  if (lost) return std::nullopt;
  std::wstring back(text.size(), L'\0');
  int read = ::MultiByteToWideChar(codePage, 0, out.data(), n, back.data(), length);
  if (read != length || back != text) return std::nullopt;
  return out;
}

// The short (8.3) form of an existing path; the path itself where the
// volume makes none.
std::wstring shortForm(const std::wstring& path) {
  DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring out(size, L'\0');
  DWORD got = ::GetShortPathNameW(path.c_str(), out.data(), size);
  if (got == 0 || got >= size) return path;
  out.resize(got);
  return out;
}

}  // namespace

const ErrorClass kPathNotInCodePage{"path not in the code page"};

Result<std::string> narrowPathIn(const std::filesystem::path& p, unsigned codePage) {
  const std::wstring& wide = p.native();
  if (codePage == CP_UTF8) return utf8Text(wide);
  if (auto whole = inCodePage(wide, codePage)) return *whole;
  if (auto brief = inCodePage(shortForm(wide), codePage)) return *brief;
  return fail(Error(utf8Text(wide) + ": not in code page " + std::to_string(codePage) + " and no short name",
                    &kPathNotInCodePage));
}

Result<std::string> narrowPath(const std::filesystem::path& p) { return narrowPathIn(p, ::GetACP()); }

}  // namespace zova::platform
