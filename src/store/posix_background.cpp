// Linux: the idle scheduling class for the processor and the idle class for
// disk reads (ioprio_set on the calling thread; no C library wrapper).
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "store/background.h"

namespace zova::store::detail {
namespace {

constexpr int kIoprioWhoThread = 1;  // IOPRIO_WHO_PROCESS; id 0 is the calling thread
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassNone = 0;  // priority from the thread's nice value
constexpr int kIoprioClassIdle = 3;

void setPriority(int policy, int ioClass) {
  sched_param none{};
  (void)pthread_setschedparam(pthread_self(), policy, &none);
  (void)syscall(SYS_ioprio_set, kIoprioWhoThread, 0, ioClass << kIoprioClassShift);
}

}  // namespace

void enterBackground() { setPriority(SCHED_IDLE, kIoprioClassIdle); }
void leaveBackground() { setPriority(SCHED_OTHER, kIoprioClassNone); }

}  // namespace zova::store::detail
