// Windows: the thread's background mode, which lowers its processor, disk
// and memory priority until it leaves it.
#include <windows.h>

#include "store/background.h"

namespace zova::store::detail {

void enterBackground() { (void)SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN); }
void leaveBackground() { (void)SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END); }

}  // namespace zova::store::detail
