#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool set_current_thread_priority(unsigned level) {
    sched_param parameters{};
    if (level == 0) {
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters) == 0;
    }
    static constexpr int kNice[] = {0, 10, 5, 0, -5, -10};
    int nice = level < 6 ? kNice[level] : 0;
    bool ok = pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters) == 0;
    // On Linux the nice value belongs to the thread (its task id), not the process.
    auto thread = id_t(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, thread, nice) == 0 && ok;
}

} // namespace platform
