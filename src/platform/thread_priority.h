// Scheduling priority of the calling thread, on a scale of 0 (idle) to 5 (highest), 3 being normal.
#pragma once

namespace platform {

// 0: SCHED_IDLE; 1: nice 10; 2: nice 5; 3 and anything above 5: normal (SCHED_OTHER, nice 0);
// 4: nice -5; 5: nice -10. Raising priority may need privileges: true when every call succeeded,
// and a caller may ignore a false result.
bool set_current_thread_priority(unsigned level);

} // namespace platform
