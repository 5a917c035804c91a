/*
 * Reports start-up errors on Linux: showError writes one line to standard error, then
 * showErrorDialog shows a zenity dialog only when DISPLAY or WAYLAND_DISPLAY is set and not empty
 * and zenity is found on the path.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <string>

#include "platform/environment.h"
#include "platform/process.h"

namespace zova::platform {
namespace {

bool graphicalSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (auto v = environmentValue(name); v && !v->empty()) return true;
  }
  return false;
}

}  // namespace

void showError(std::string_view caption, std::string_view text) {
  std::string line;
  line.append(caption).append(": ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  showErrorDialog(caption, text);
}

void showErrorDialog(std::string_view caption, std::string_view text) {
  if (!graphicalSession()) return;
  auto zenity = findOnPath("zenity");
  // Without zenity the dialog is skipped with no report; the outcome of running zenity is not
  // looked at either.
  if (!zenity) return;
  // --no-markup: the text is shown as it is, never read as Pango markup.
  (void)runAndWait(*zenity,
                   {"--error", "--no-markup", "--title=" + std::string(caption), "--text=" + std::string(text)});
}

}  // namespace zova::platform
