#include "platform/window.h"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/process.h"

namespace zova::platform {
namespace {

// Browsers that can show a page as an application window, in order of
// preference.
constexpr std::array<std::string_view, 5> kAppBrowsers = {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                                                          "chromium", "chromium-browser"};

constexpr std::string_view kDefaultBrowserOpener = "xdg-open";

// A browser that fails ends within this time (Chromium run as root without
// its sandbox, no display); one that shows the window is still running or
// has handed the address to a running copy and ended with status 0.
constexpr std::chrono::milliseconds kStayUp(2000);

// The browsers tried so far that started and ended at once with a failure.
class EndedBrowsers {
 public:
  void add(std::string_view name, int status) {
    if (!text_.empty()) text_ += "; ";
    text_.append(name).append(" exited with status ").append(std::to_string(status));
  }
  bool any() const { return !text_.empty(); }
  Error error() const { return Error(std::string(kNoBrowserStayedUp.name) + ": " + text_, &kNoBrowserStayedUp); }

 private:
  std::string text_;
};

// Starts one browser: true when its window counts as open, false when it
// started and failed at once (noted in `ended`), or the start error.
Result<bool> tryBrowser(std::string_view name, const std::filesystem::path& program, const std::string& argument,
                        EndedBrowsers& ended) {
  auto watched = startWatched(program, {argument}, kStayUp);
  if (!watched) return fail(watched.error());
  if (!*watched || **watched == 0) return true;
  ended.add(name, **watched);
  return false;
}

}  // namespace

Status openWindow(const std::string& url) {
  EndedBrowsers ended;
  for (auto name : kAppBrowsers) {
    auto program = findOnPath(name);
    if (!program) continue;
    if (auto opened = tryBrowser(name, *program, "--app=" + url, ended); opened && *opened) return {};
  }
  std::optional<Error> openerFailure;
  if (auto opener = findOnPath(kDefaultBrowserOpener); !opener) {
    openerFailure =
        Error(std::string("exec: \"") + std::string(kDefaultBrowserOpener) + "\": executable file not found in $PATH");
  } else if (auto opened = tryBrowser(kDefaultBrowserOpener, *opener, url, ended); !opened) {
    openerFailure = opened.error();
  } else if (*opened) {
    return {};
  }
  // A browser that started and ended says more than an opener that is missing.
  if (ended.any()) return fail(ended.error());
  return fail(*openerFailure);
}

}  // namespace zova::platform
