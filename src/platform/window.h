// Opening the user interface in an application window.
#pragma once

#include <string>

#include "core/error.h"

namespace zova::platform {

// Opens `url` in a browser application window ("--app=" + url), trying the
// Edge and Chrome family in a fixed order, else the desktop's default
// browser. Does not wait for the window. Fails only when nothing started.
Status openWindow(const std::string& url);

}  // namespace zova::platform
