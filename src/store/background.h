// The calling thread's priority for work that should yield to everything
// else: its processor time and its disk reads come last. One version for
// each system (posix_background.cpp, windows_background.cpp). Both are
// hints: a system that refuses leaves the thread as it was.
#pragma once

namespace zova::store::detail {

void enterBackground();
// Back to the priority the thread had, e.g. once someone waits for it.
void leaveBackground();

}  // namespace zova::store::detail
