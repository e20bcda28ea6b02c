/*
 * Fills in for the live runner: reports its absence and returns non-zero without touching the
 * request.
 */
#include "mipsrun/live_mode.h"

#include <cstdio>

namespace mipsrun {

int run_live(const LiveRunRequest&) {
    std::fputs("--live not built\n", stderr);
    return 2;
}

} // namespace mipsrun
