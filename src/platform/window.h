// Opening the user interface in an application window.
#pragma once

#include <string>

#include "core/error.h"

namespace zova::platform {

// Every browser that started ended at once with a failure status, so no
// window is showing the page.
inline constexpr ErrorClass kNoBrowserStayedUp{"no browser stayed open"};

// Opens `url` in a browser application window ("--app=" + url), trying the
// Edge and Chrome family in a fixed order, else the desktop's default
// browser. A browser that ends at once with a failure status counts as not
// started and the next one is tried. Does not wait for the window beyond
// that short watch. Fails when nothing started, or, with kNoBrowserStayedUp,
// when everything that started ended at once.
Status openWindow(const std::string& url);

}  // namespace zova::platform
