// The loader's passes split over threads: every part of every pass runs exactly once, on a team kept for
// a series of passes as without one, whatever the number of parts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mods/parallel_parts.h"

namespace {

using recomp::mods::PartTeam;
using recomp::mods::run_parts;

// Runs passes of 0 to 7 parts (more than a team has helpers) and checks each part ran once and the pass
// had ended by the time run_parts returned.
void run_passes() {
    for (int round = 0; round < 50; ++round) {
        for (size_t parts = 0; parts <= 7; ++parts) {
            std::vector<std::atomic<int>> runs(parts);
            std::vector<std::thread::id> threads(parts);
            run_parts(parts, [&](size_t part) {
                runs[part].fetch_add(1);
                threads[part] = std::this_thread::get_id();
            });
            for (size_t part = 0; part < parts; ++part) {
                ASSERT_EQ(runs[part].load(), 1) << parts << " parts, part " << part;
            }
            if (parts > 0) {
                EXPECT_EQ(threads[0], std::this_thread::get_id()) << "part 0 runs on the caller";
            }
        }
    }
}

TEST(ParallelParts, EveryPartRunsOnceWithAndWithoutATeam) {
    run_passes();
    {
        PartTeam team;
        EXPECT_EQ(PartTeam::current(), &team);
        run_passes();
        {
            PartTeam inner;
            EXPECT_EQ(PartTeam::current(), &inner);
            run_passes();
        }
        EXPECT_EQ(PartTeam::current(), &team);
        // Another thread has no team of its own.
        std::thread([] { EXPECT_EQ(PartTeam::current(), nullptr); }).join();
    }
    EXPECT_EQ(PartTeam::current(), nullptr);
}

TEST(ParallelParts, PartsSplitTheItemsWithoutGapsOrOverlap) {
    for (size_t count : {0u, 1u, 3u, 4u, 1001u}) {
        for (size_t parts = 1; parts <= 4; ++parts) {
            EXPECT_EQ(recomp::mods::part_start(count, parts, 0), 0u);
            EXPECT_EQ(recomp::mods::part_start(count, parts, parts), count);
            for (size_t part = 0; part < parts; ++part) {
                const size_t size = recomp::mods::part_start(count, parts, part + 1) -
                                    recomp::mods::part_start(count, parts, part);
                EXPECT_LE(size, count / parts + 1) << count << " in " << parts;
                EXPECT_GE(size, count / parts) << count << " in " << parts;
            }
        }
    }
}

} // namespace
