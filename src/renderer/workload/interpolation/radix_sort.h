// A stable least-significant-digit radix sort by an unsigned key, 11 bits a pass, for the matching's lists
// (thousands to tens of thousands of records sorted every game frame): equal keys keep their order, a
// pass whose digit is the same for every record is skipped, and the scratch list keeps its storage from
// call to call.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace RO64 {

template <typename T, typename Key>
void radix_sort(std::vector<T>& items, std::vector<T>& scratch, Key&& key, uint32_t keyBits) {
    constexpr uint32_t kDigitBits = 11, kBuckets = 1u << kDigitBits;
    if (items.size() < 2) {
        return;
    }
    scratch.resize(items.size());
    std::array<uint32_t, kBuckets> counts;
    for (uint32_t shift = 0; shift < keyBits; shift += kDigitBits) {
        counts.fill(0);
        for (const T& item : items) {
            counts[(uint64_t(key(item)) >> shift) & (kBuckets - 1)]++;
        }
        const uint32_t first = (uint64_t(key(items.front())) >> shift) & (kBuckets - 1);
        if (counts[first] == items.size()) {
            continue;
        }
        uint32_t sum = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = sum;
            sum += n;
        }
        for (const T& item : items) {
            scratch[counts[(uint64_t(key(item)) >> shift) & (kBuckets - 1)]++] = item;
        }
        items.swap(scratch);
    }
}

} // namespace RO64
