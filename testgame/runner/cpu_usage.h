// CPU time of the process and of each of its threads, for the runner's figures.
//
// Per-thread times come from /proc/self/task/<tid>/stat (clock ticks), named by the thread's comm, so
// the runtime's service threads can be told apart from guest threads and the runner's own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace testgame {

struct CpuSnapshot {
    uint64_t wall_ns = 0;
    uint64_t process_cpu_ns = 0;
    std::map<int, std::pair<std::string, uint64_t>> threads; // tid -> (name, cpu ns)
};

CpuSnapshot take_cpu_snapshot();

// CPU nanoseconds per thread name between two snapshots (threads grouped by name).
std::map<std::string, uint64_t> cpu_by_thread_name(const CpuSnapshot& before, const CpuSnapshot& after);

} // namespace testgame
