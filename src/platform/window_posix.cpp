#include "platform/window.h"

#include <array>
#include <string_view>

#include "platform/process.h"

namespace zova::platform {
namespace {

// Browsers that can show a page as an application window, in order of
// preference.
constexpr std::array<std::string_view, 5> kAppBrowsers = {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                                                          "chromium", "chromium-browser"};

constexpr std::string_view kDefaultBrowserOpener = "xdg-open";

}  // namespace

Status openWindow(const std::string& url) {
  for (auto name : kAppBrowsers) {
    auto program = findOnPath(name);
    if (!program) continue;
    if (startDetached(*program, {"--app=" + url})) return {};
  }
  auto opener = findOnPath(kDefaultBrowserOpener);
  if (!opener) {
    return fail(std::string("exec: \"") + std::string(kDefaultBrowserOpener) +
                "\": executable file not found in $PATH");
  }
  return startDetached(*opener, {url});
}

}  // namespace zova::platform
