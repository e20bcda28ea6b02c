// The function table on its own: the keys that take the side path, lookups before the array
// exists, reuse after clear, and lookups that never allocate. The program counts its heap
// allocations, so lookups can be checked to make none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

#include "runtime/function_table.h"

namespace {
std::atomic<size_t> g_allocations{0};
} // namespace

// The replacements below pair malloc with free; GCC sees new-expressions reach free and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

GuestFunction* fn(uintptr_t n) {
    return reinterpret_cast<GuestFunction*>((n + 1) << 4);
}

// Keys at the borders of the array, just outside it, and unaligned ones whose rotated index
// would alias an aligned slot if the rotation lost a bit.
constexpr uint32_t kEdgeKeys[] = {
    0x00000000, 0x00000003, 0x7FFFFFFC, 0x7FFFFFFF, 0x80000000, 0x80000001, 0x80000002,
    0x80000003, 0x80000004, 0x80000400, 0x9FFFFFF8, 0x9FFFFFFC, 0x9FFFFFFD, 0x9FFFFFFE,
    0xA0000000, 0xA0000004, 0xBFFFFFFC, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFF,
};

class FunctionTableTest : public ::testing::Test {
protected:
    // The table's array is 1 GiB of reserved address space; one per test, freed at the end.
    std::unique_ptr<recomp::FunctionTable> owned_ = std::make_unique<recomp::FunctionTable>();
    recomp::FunctionTable& table_ = *owned_;
};

TEST_F(FunctionTableTest, EmptyTableAnswersNothingAndErasesQuietly) {
    for (uint32_t key : kEdgeKeys) {
        EXPECT_EQ(table_.find(key), nullptr) << std::hex << key;
        table_.erase(key); // nothing there: must not count below zero or reserve anything
    }
    EXPECT_EQ(table_.size(), 0u);
    table_.clear();
    EXPECT_EQ(table_.find(0x80000000), nullptr);
}

// Only side entries exist (the array was never needed): in-range keys still answer nothing.
TEST_F(FunctionTableTest, SideEntriesAloneLeaveConsoleKeysEmpty) {
    table_.set(0x80000001, fn(1));
    table_.set(0xFFFFFFFC, fn(2));
    EXPECT_EQ(table_.find(0x80000001), fn(1));
    EXPECT_EQ(table_.find(0xFFFFFFFC), fn(2));
    EXPECT_EQ(table_.find(0x80000000), nullptr);
    EXPECT_EQ(table_.find(0x80000004), nullptr);
    EXPECT_EQ(table_.size(), 2u);
}

// Every edge key holds its own function; erasing one at a time leaves all others intact.
TEST_F(FunctionTableTest, EdgeKeysNeverAliasEachOther) {
    const size_t n = std::size(kEdgeKeys);
    for (size_t i = 0; i < n; ++i) {
        table_.set(kEdgeKeys[i], fn(i));
    }
    ASSERT_EQ(table_.size(), n);
    for (size_t gone = 0; gone < n; ++gone) {
        table_.erase(kEdgeKeys[gone]);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(table_.find(kEdgeKeys[i]), i <= gone ? nullptr : fn(i))
                << std::hex << "key " << kEdgeKeys[i] << " after erasing " << kEdgeKeys[gone];
        }
        EXPECT_EQ(table_.size(), n - gone - 1);
    }
}

TEST_F(FunctionTableTest, ReplacingKeepsTheCountAndNullErases) {
    struct Case {
        uint32_t key;
        const char* where;
    };
    for (const Case& c : {Case{0x80001000, "array"}, Case{0x80001002, "side map"}}) {
        table_.set(c.key, fn(1));
        table_.set(c.key, fn(1)); // the same function again
        table_.set(c.key, fn(2)); // an override
        EXPECT_EQ(table_.find(c.key), fn(2)) << c.where;
        EXPECT_EQ(table_.size(), 1u) << c.where;
        table_.set(c.key, nullptr);
        table_.set(c.key, nullptr);
        EXPECT_EQ(table_.find(c.key), nullptr) << c.where;
        EXPECT_EQ(table_.size(), 0u) << c.where;
    }
}

// clear() drops the array's pages; they must read as empty and take new entries again.
TEST_F(FunctionTableTest, ClearedTableIsEmptyAndReusable) {
    for (uint32_t a = 0x80000000; a < 0x80400000; a += 0x1000) {
        table_.set(a, fn(a >> 12));
    }
    table_.set(0x80000002, fn(7));
    table_.clear();
    EXPECT_EQ(table_.size(), 0u);
    EXPECT_EQ(table_.find(0x80000000), nullptr);
    EXPECT_EQ(table_.find(0x803FF000), nullptr);
    EXPECT_EQ(table_.find(0x80000002), nullptr);
    table_.set(0x80001000, fn(9));
    table_.set(0x80000002, fn(10));
    EXPECT_EQ(table_.find(0x80001000), fn(9));
    EXPECT_EQ(table_.find(0x80000002), fn(10));
    EXPECT_EQ(table_.find(0x80002000), nullptr);
    EXPECT_EQ(table_.size(), 2u);
}

TEST_F(FunctionTableTest, LookupsNeverAllocate) {
    table_.set(0x80000400, fn(1));
    table_.set(0x80000401, fn(2)); // the side map exists, so misses search it
    const size_t before = g_allocations.load();
    uintptr_t sum = 0;
    for (int round = 0; round < 4; ++round) {
        for (uint32_t key : kEdgeKeys) {
            sum += reinterpret_cast<uintptr_t>(table_.find(key));
        }
    }
    EXPECT_EQ(g_allocations.load(), before);
    EXPECT_EQ(sum, 4 * (reinterpret_cast<uintptr_t>(fn(1))));
}

// Random sets, overrides, erases and clears against a standard map, over keys spread through the
// whole 32-bit space with the edge keys mixed in. Every lookup is checked as it happens and the
// whole key set after every clear and at the end.
TEST_F(FunctionTableTest, MatchesAReferenceMapOverRandomOperations) {
    std::mt19937 rng(20261216);
    std::vector<uint32_t> keys(std::begin(kEdgeKeys), std::end(kEdgeKeys));
    for (int i = 0; i < 400; ++i) {
        const uint32_t r = static_cast<uint32_t>(rng());
        switch (i % 4) {
        case 0:
            keys.push_back(0x80000000u + (r % 0x20000000u & ~3u));
            break; // anywhere in console memory
        case 1:
            keys.push_back(0x80100000u + (r % 0x800u & ~3u));
            break; // dense neighbours
        case 2:
            keys.push_back(0x80000000u + r % 0x20000000u);
            break; // any alignment
        default:
            keys.push_back(r);
            break; // anywhere at all
        }
    }
    std::unordered_map<uint32_t, GuestFunction*> reference;
    auto check_all = [&](int step) {
        ASSERT_EQ(table_.size(), reference.size()) << "step " << step;
        for (uint32_t key : keys) {
            const auto it = reference.find(key);
            ASSERT_EQ(table_.find(key), it == reference.end() ? nullptr : it->second)
                << std::hex << "key " << key << std::dec << " step " << step;
        }
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t key = keys[rng() % keys.size()];
        const uint32_t op = rng() % 100;
        if (op < 45) {
            GuestFunction* f = fn(rng() % 64); // few distinct functions: overrides often repeat one
            table_.set(key, f);
            reference[key] = f;
        } else if (op < 65) {
            table_.erase(key);
            reference.erase(key);
        } else if (op < 70) {
            table_.set(key, nullptr);
            reference.erase(key);
        } else if (op < 99) {
            const auto it = reference.find(key);
            ASSERT_EQ(table_.find(key), it == reference.end() ? nullptr : it->second)
                << std::hex << "key " << key << std::dec << " step " << step;
        } else if (rng() % 20 == 0) {
            table_.clear();
            reference.clear();
            check_all(step);
        }
    }
    check_all(-1);
}

} // namespace
