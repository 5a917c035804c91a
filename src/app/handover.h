// Handing the window over to a copy already running: the running copy
// publishes its address and page token in a file of the data folder; a
// second start that finds the store taken reads it, proves that the copy
// answers to that token, and opens a window on the copy's address.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zova::app {

// The file in the data folder, and the most of it that is ever read.
inline constexpr const char* kWindowFile = "cua-so.txt";
inline constexpr std::size_t kMaxWindowFileBytes = 256;

// The question the front door answers, for the page token alone, before it
// takes the App lock (so a running command never holds it up), with a
// fixed text that carries nothing secret.
inline constexpr std::string_view kProbePath = "/api/window";
inline constexpr std::string_view kProbeAnswer = "ZOVA Hoa Don: window\n";

// A running copy's address ("127.0.0.1:<port>") and page token.
struct WindowAddress {
  std::string host;
  int port = 0;
  std::string token;

  bool operator==(const WindowAddress&) const = default;
};

// The file's text: the address and the token, each on a line of its own.
std::string windowFileText(std::string_view host, std::string_view token);

// The address and token of a file's text, or nullopt for anything but
// exactly "127.0.0.1:<port 1-65535, no leading zero>\n<26 of A-Z, 2-7>\n".
std::optional<WindowAddress> parseWindowFile(std::string_view text);

// Publishes the running copy's address and token in `file` (only this user
// may read it) and removes the file when it ends. Publishing is a
// convenience for a second start: when the file cannot be written the
// program serves on without it.
class PublishedWindow {
 public:
  PublishedWindow(std::filesystem::path file, std::string_view host, std::string_view token);
  ~PublishedWindow();
  PublishedWindow(const PublishedWindow&) = delete;
  PublishedWindow& operator=(const PublishedWindow&) = delete;

 private:
  std::filesystem::path file_;
  bool written_ = false;
};

// The copy named in `file` when the file is this user's own, well formed,
// and a copy of this user answers the probe with that token on that address
// within `within`; nullopt otherwise (no file, a stale or planted one, a
// copy that hangs).
std::optional<WindowAddress> liveCopy(const std::filesystem::path& file, std::chrono::milliseconds within);

}  // namespace zova::app
