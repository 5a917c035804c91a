#include "export/original_names.h"

#include <array>

#include "core/unicode.h"

namespace zova::statement {
namespace {

// The most bytes of one field in a name, so the whole stays far below the
// 255 characters a file name may have.
constexpr std::size_t kFieldBytes = 60;

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string lowered(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return key;
}

bool forbidden(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// Whether the name before its first dot (and any spaces before that) is a
// device name, which Windows takes whatever the extension.
bool isDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : kDeviceNames) {
    if (base.size() != device.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < base.size(); ++i) same = same && asciiUpper(base[i]) == device[i];
    if (same) return true;
  }
  return false;
}

// At most `limit` bytes of UTF-8 text, never cutting a character.
std::string_view shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool isDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string safeFileName(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = decodeUTF8(text, i).length;
    if (length == 0 || (length == 1 && forbidden(text[i]))) {
      out += '_';
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  for (std::size_t end = out.size(); end > 0 && (out[end - 1] == '.' || out[end - 1] == ' '); --end) {
    out[end - 1] = '_';
  }
  if (out.empty() || isDeviceName(out)) out.insert(0, "_");
  return out;
}

std::string originalEntryName(const Invoice& invoice, std::string_view extension) {
  std::string_view date = invoice.Date;
  std::string month = isDate(date) ? std::string(date.substr(0, 7)) : "0000-00";
  std::string file(shortened(date, kFieldBytes));
  for (const std::string* field : {&invoice.Series, &invoice.Number, &invoice.PartyTax}) {
    file += '_';
    file += shortened(*field, kFieldBytes);
  }
  file += '.';
  file += extension;
  return safeFileName(shortened(invoice.Kind, kFieldBytes)) + "/" + month + "/" + safeFileName(file);
}

std::string UniqueNames::unique(const std::string& name) {
  std::string key = lowered(name);
  if (given_.insert(key).second) return name;
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = name.size();
  // A numbered name may itself have been given ("a (2).xml"); the next
  // number is tried then.
  for (int& number = nextNumber_.try_emplace(key, 2).first->second;; ++number) {
    std::string candidate = name.substr(0, dot) + " (" + std::to_string(number) + ")" + name.substr(dot);
    if (given_.insert(lowered(candidate)).second) return candidate;
  }
}

}  // namespace zova::statement
