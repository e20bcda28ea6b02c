// The garbage scenario: the diagnostics' probes, wrappers and hooks over a console memory of random words.
#pragma once

#include <cstdint>

namespace testgame {

// Fills a console memory of its own with random words (a third of them pointers into it, some unaligned
// or past its end) and makes `calls` random calls of the diagnostics that follow game pointers, with the
// switches the environment turns on. Prints what it did; 0 when guest memory is unchanged, else 1.
int run_garbage_scenario(uint64_t seed, uint32_t calls);

} // namespace testgame
