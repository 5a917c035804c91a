/*
 * Finds the download folder in the text of an XDG user-dirs file. Each line is trimmed, and a line
 * starting with XDG_DOWNLOAD_DIR= has its quoted value unescaped and $HOME-expanded. The last
 * acceptable value wins.
 */
#include "platform/downloads_folder.h"

namespace zova::platform {
namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of one `XDG_DOWNLOAD_DIR="..."` line: the quoted text, $HOME
// expanded at its start, backslash escapes taken as the character they
// escape. Only "$HOME/..." and absolute values count.
std::optional<std::string> lineValue(std::string_view line, std::string_view home) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  std::string_view quoted = line.substr(1, line.size() - 2);
  std::string value;
  constexpr std::string_view kHome = "$HOME";
  // $HOME counts only as a whole word: "$HOMEX/a" is kept literally and then rejected, since it
  // does not start with '/'.
  if (quoted.starts_with(kHome) && (quoted.size() == kHome.size() || quoted[kHome.size()] == '/')) {
    value = home;
    quoted.remove_prefix(kHome.size());
  }
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    // A backslash keeps the character after it; a backslash at the very end is kept as itself.
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    value += quoted[i];
  }
  if (value.empty() || value.front() != '/') return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> downloadDirFromUserDirs(std::string_view text, std::string_view home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    // A later valid line replaces an earlier one; an invalid line leaves the earlier value in
    // place.
    if (auto value = lineValue(trimmed(line.substr(kKey.size())), home)) found = std::move(value);
  }
  return found;
}

}  // namespace zova::platform
