/*
 * Reads the wall clock, the process CPU clock and the per-thread times under /proc into a
 * snapshot, and turns two snapshots into CPU time per thread name. Threads are matched between
 * snapshots by tid and summed under the name they have in the later one.
 */
#include "testgame/runner/cpu_usage.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testgame {

namespace {

uint64_t clock_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// utime + stime of one thread, in nanoseconds; fields 14 and 15 of its stat line, counted after the
// parenthesised name (which may hold spaces).
bool read_thread(int tid, std::string& name, uint64_t& cpu_ns) {
    const std::string dir = "/proc/self/task/" + std::to_string(tid);
    std::ifstream comm(dir + "/comm");
    std::getline(comm, name);
    std::ifstream stat(dir + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // Searches from the right because the name itself may contain a closing parenthesis.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    // Skips the parenthesis and the space, so the first word read is field 3, where the loop
    // starts counting.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    // With 100 ticks a second a tick is 10,000,000 ns, so utime 12 and stime 3 give 150 ms.
    const uint64_t tick_ns = 1000000000ull / static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
    cpu_ns = (utime + stime) * tick_ns;
    return true;
}

} // namespace

CpuSnapshot take_cpu_snapshot() {
    CpuSnapshot snapshot;
    snapshot.wall_ns = clock_ns(CLOCK_MONOTONIC);
    snapshot.process_cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const int tid = std::atoi(entry->d_name);
            std::string name;
            uint64_t cpu = 0;
            // A thread may end between the listing and the read; it is then left out.
            if (read_thread(tid, name, cpu)) {
                snapshot.threads[tid] = {name, cpu};
            }
        }
        closedir(dir);
    }
    return snapshot;
}

std::map<std::string, uint64_t> cpu_by_thread_name(const CpuSnapshot& before, const CpuSnapshot& after) {
    std::map<std::string, uint64_t> by_name;
    for (const auto& [tid, entry] : after.threads) {
        uint64_t start = 0;
        if (auto it = before.threads.find(tid); it != before.threads.end()) {
            start = it->second.second;
        }
        // A thread missing from the earlier snapshot counts from zero, and a total that did not
        // grow adds 0 instead of wrapping around.
        by_name[entry.first] += entry.second > start ? entry.second - start : 0;
    }
    return by_name;
}

} // namespace testgame
