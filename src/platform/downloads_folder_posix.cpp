/*
 * Picks the Linux Downloads folder from the environment, then user-dirs.dirs, then $HOME, and
 * creates it. chosenFolder only chooses a path. downloadsFolder then creates that path with any
 * missing parents and turns a failure into an error that names it.
 */
#include <fstream>
#include <system_error>

#include "platform/downloads_folder.h"
#include "platform/environment.h"

namespace zova::platform {
namespace {

bool isAbsolute(const std::optional<std::string>& value) { return value && !value->empty() && value->front() == '/'; }

// The first kUserDirsLimit bytes of a file, or empty when it cannot be read.
std::string readBounded(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(kUserDirsLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount is what the read actually got, so a short file yields that many bytes and a missing one
  // an empty text, which names no folder.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

Result<std::filesystem::path> chosenFolder() {
  if (auto env = environmentValue("XDG_DOWNLOAD_DIR"); isAbsolute(env)) return std::filesystem::path(*env);
  auto home = environmentValue("HOME");
  if (!isAbsolute(home)) return fail("HOME is not set to an absolute folder");
  auto config = environmentValue("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as a relative XDG_DOWNLOAD_DIR is, and $HOME/.config is
  // used instead.
  std::filesystem::path configFolder = isAbsolute(config) ? std::filesystem::path(*config) : std::filesystem::path(*home) / ".config";
  if (auto named = downloadDirFromUserDirs(readBounded(configFolder / "user-dirs.dirs"), *home)) {
    return std::filesystem::path(*named);
  }
  return std::filesystem::path(*home) / "Downloads";
}

}  // namespace

Result<std::filesystem::path> downloadsFolder() {
  auto folder = chosenFolder();
  if (!folder) return folder;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail("mkdir " + folder->string() + ": " + ec.message());
  return folder;
}

}  // namespace zova::platform
