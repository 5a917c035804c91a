// Showing a start-up failure to the user.
#pragma once

#include <string_view>

namespace zova::platform {

// Shows `text` under `caption` as an error and returns once the user has
// seen it. On Linux: one line "caption: text" on standard error, and, in a
// graphical session with zenity installed, a modal error dialog as well.
void showError(std::string_view caption, std::string_view text);

// The dialog of showError alone, nothing on standard error: for a text whose
// terminal form the caller writes itself.
void showErrorDialog(std::string_view caption, std::string_view text);

}  // namespace zova::platform
