// Runtime hot paths against references measured in the same run:
//   - get_function over the program's 20,898 function addresses vs std::unordered_map, once with
//     the section table's even spacing and once with uneven function sizes,
//   - guest-heap alloc+free pairs at 10 to 100,000 live blocks vs malloc/free,
//   - byte-order normalisation + XXH3-64 of a 32 MiB image vs a plain memcpy of it.
// Prints one line per figure; build in Release and run by hand.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "../best_of_rounds.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/heap.h"
#include "runtime/rom_image.h"
#include "runtime/synthetic_sections.h" // tests/runtime

namespace {

using bench::best_pair;
using bench::best_seconds;

volatile uintptr_t g_sink;

// get_function against std::unordered_map over the same keys, in alternating rounds; 4 Mi lookups
// of keys drawn at random.
void measure_lookups(const char* layout, const std::vector<uint32_t>& keys,
                     const std::unordered_map<uint32_t, GuestFunction*>& reference) {
    std::mt19937 rng(42);
    std::vector<uint32_t> order(1 << 22);
    for (auto& k : order) {
        k = keys[rng() % keys.size()];
    }
    const auto [ours, theirs] = best_pair(
        7,
        [&] {
            uintptr_t sum = 0;
            for (uint32_t k : order) {
                sum += reinterpret_cast<uintptr_t>(get_function(k));
            }
            g_sink = sum;
        },
        [&] {
            uintptr_t sum = 0;
            for (uint32_t k : order) {
                sum += reinterpret_cast<uintptr_t>(reference.find(k)->second);
            }
            g_sink = sum;
        });
    const double n = static_cast<double>(order.size());
    std::printf(
        "get_function (%s): %zu keys, %.2f ns/lookup; std::unordered_map %.2f ns/lookup; %.1fx faster\n",
        layout, keys.size(), ours * 1e9 / n, theirs * 1e9 / n, theirs / ours);
}

void bench_function_map() {
    velto_test::SyntheticSections table = velto_test::make_full_size_table();
    table.install();
    std::vector<uint32_t> keys;
    std::vector<GuestFunction*> funcs;
    std::unordered_map<uint32_t, GuestFunction*> reference;
    uint32_t load_address = 0x80200000;
    for (size_t r = 0; r < table.num_rows(); ++r) {
        const recomp::SectionEntry& row = table.row(r);
        const uint32_t at = r < 3 ? row.ram : load_address;
        if (r >= 3) {
            load_address += row.size;
        }
        recomp::load_section(static_cast<uint16_t>(r), at);
        for (uint64_t i = 0; i < row.num_functions; ++i) {
            keys.push_back(at + row.functions[i].offset);
            funcs.push_back(row.functions[i].func);
            reference[at + row.functions[i].offset] = row.functions[i].func;
        }
    }
    measure_lookups("section table, 384-byte functions", keys, reference);

    // The same functions with sizes as uneven as real code's: 8 to 760 bytes, so some lie within a
    // few words of each other, over about the same span of memory.
    recomp::init_overlays();
    std::unordered_map<uint32_t, GuestFunction*> uneven_reference; // built afresh, like the first
    std::mt19937 rng(9);
    uint32_t address = 0x80200000;
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = address;
        recomp::override_function(address, funcs[i]);
        uneven_reference[address] = funcs[i];
        address += 8 * (1 + rng() % 95);
    }
    measure_lookups("uneven sizes", keys, uneven_reference);

    // The floor of this loop: the same functions in a plain array indexed by function number, a
    // single load from 167 KB (no address to translate and no absent keys to tell apart).
    std::vector<uint32_t> numbers(1 << 22);
    for (auto& k : numbers) {
        k = static_cast<uint32_t>(rng() % funcs.size());
    }
    const double floor = best_seconds(7, [&] {
        uintptr_t sum = 0;
        for (uint32_t k : numbers) {
            sum += reinterpret_cast<uintptr_t>(funcs[k]);
        }
        g_sink = sum;
    });
    std::printf("  (floor: array indexed by function number %.2f ns/lookup)\n",
                floor * 1e9 / static_cast<double>(numbers.size()));
    recomp::init_overlays();
    velto_test::unload_everything();
}

// `live_count` blocks of random sizes stay allocated (every other one of twice as many, so the bins
// hold holes too) while the measured loop allocates a block and releases it again: the cost of one
// pair must not depend on how many blocks live. A second loop releases and replaces random live
// blocks, which adds the cache misses of touching blocks all over the heap; malloc/free runs the
// same two loops as the reference.
void bench_heap() {
    recomp::ConsoleMemory memory;
    uint8_t* rdram = memory.rdram();
    std::printf("heap alloc+free pairs, sizes 1..512 bytes (ns/pair; malloc/free in brackets):\n");
    for (size_t live_count : {size_t{10}, size_t{100}, size_t{1000}, size_t{10000}, size_t{100000}}) {
        std::fflush(stdout);
        recomp::init_heap(rdram, 0x81000000); // prints its own line
        std::mt19937 rng(7);
        std::vector<void*> live, host_live;
        for (size_t i = 0; i < 2 * live_count; ++i) {
            live.push_back(recomp::alloc(rdram, 1 + rng() % 512));
            host_live.push_back(std::malloc(1 + rng() % 512));
        }
        for (size_t i = 0; i < 2 * live_count; i += 2) {
            recomp::free(rdram, live[i]);
            std::free(host_live[i]);
        }
        for (size_t i = 0, j = 0; i < 2 * live_count; i += 2) {
            live[j] = live[i + 1];
            host_live[j++] = host_live[i + 1];
        }
        live.resize(live_count);
        host_live.resize(live_count);
        constexpr size_t kPairs = 1 << 21;
        std::vector<uint32_t> sizes(kPairs), slots(kPairs);
        for (size_t i = 0; i < kPairs; ++i) {
            sizes[i] = 1 + rng() % 512;
            slots[i] = static_cast<uint32_t>(rng() % live_count);
        }
        const auto [pair, host_pair] = best_pair(
            5,
            [&] {
                for (size_t i = 0; i < kPairs; ++i) {
                    recomp::free(rdram, recomp::alloc(rdram, sizes[i]));
                }
            },
            [&] {
                for (size_t i = 0; i < kPairs; ++i) {
                    void* p = std::malloc(sizes[i]);
                    g_sink = reinterpret_cast<uintptr_t>(p);
                    std::free(p);
                }
            });
        const auto [churn, host_churn] = best_pair(
            3,
            [&] {
                for (size_t i = 0; i < kPairs; ++i) {
                    recomp::free(rdram, live[slots[i]]);
                    live[slots[i]] = recomp::alloc(rdram, sizes[i]);
                }
            },
            [&] {
                for (size_t i = 0; i < kPairs; ++i) {
                    std::free(host_live[slots[i]]);
                    host_live[slots[i]] = std::malloc(sizes[i]);
                }
            });
        for (void* p : host_live) {
            std::free(p);
        }
        std::printf(
            "  %6zu live blocks: alloc then free %.2f (%.2f); replace a random live block %.2f (%.2f)\n",
            live_count, pair * 1e9 / kPairs, host_pair * 1e9 / kPairs, churn * 1e9 / kPairs,
            host_churn * 1e9 / kPairs);
    }
}

void bench_image() {
    constexpr size_t kSize = 32u << 20;
    std::vector<uint8_t> source(kSize);
    std::mt19937 rng(3);
    for (size_t i = 0; i < kSize; i += 4) {
        const uint32_t w = rng();
        std::memcpy(&source[i], &w, 4);
    }
    std::vector<uint8_t> work(kSize);
    struct Order {
        const char* name;
        uint8_t mark[4];
    };
    const Order orders[] = {{"console", {0x80, 0x37, 0x12, 0x40}},
                            {"halfwords swapped", {0x37, 0x80, 0x40, 0x12}},
                            {"words reversed", {0x40, 0x12, 0x37, 0x80}}};
    const double copy = best_seconds(5, [&] { std::memcpy(work.data(), source.data(), kSize); });
    std::printf("image of 32 MiB: memcpy %.1f GB/s\n", kSize / copy / 1e9);
    for (const Order& order : orders) {
        std::memcpy(source.data(), order.mark, 4);
        double best = 1e30;
        for (int r = 0; r < 5; ++r) {
            std::memcpy(work.data(), source.data(), kSize); // untimed: the image as read from the file
            best = std::min(
                best, bench::seconds_of([&] { g_sink = recomp::normalize_and_hash(work).value_or(0); }));
        }
        std::printf("  %-18s normalise + XXH3-64: %.1f GB/s\n", order.name, kSize / best / 1e9);
    }
}

} // namespace

int main() {
    bench_function_map();
    bench_heap();
    bench_image();
    return 0;
}
