// Telling the user to open the page by hand when no browser window stayed
// open.
#pragma once

#include <string>

namespace zova::app {

// Writes `failure` and the page's address to standard error, which must be
// the user's own terminal: the address carries the page token. In a
// graphical session it also shows `failure` in the error dialog, pointing
// at the terminal for the address, without holding up the caller.
void reportOpenByHand(const std::string& failure, const std::string& url);

}  // namespace zova::app
