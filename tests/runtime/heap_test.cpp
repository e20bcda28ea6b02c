/*
 * Drives the guest heap both directly and through its register-based exports, then reads its
 * bookkeeping back out of console memory. The fixture gives each test its own memory, but no heap
 * exists until init() runs. Fragment links are offsets from the heap start, so 0 can end a list:
 * the header fills the first 0xA0 bytes and the first fragment sits right behind it. The fixed
 * cases pin down layout, rounding, merging and refused calls. The random test at the end runs the
 * heap in step with a small host-side model and compares the two after every operation.
 */
#include <gtest/gtest.h>

#include <bit>
#include <list>
#include <map>
#include <random>

#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"

namespace {

// Leaves 0x1F000000 bytes up to the end of console memory at 0xA0000000; the exact sizes expected
// below follow from this.
constexpr uint32_t kHeapStart = 0x81000000;

class HeapTest : public ::testing::Test {
protected:
    // Creates the heap with stdout captured, so the start-up line can be compared as text in
    // init_line_.
    void init(uint32_t start) {
        ::testing::internal::CaptureStdout();
        recomp::init_heap(rdram(), start);
        init_line_ = ::testing::internal::GetCapturedStdout();
    }
    uint8_t* rdram() { return memory_.rdram(); }
    uint32_t word(uint32_t guest) { return recomp::load_u32(rdram(), recomp::sign_extend32(guest)); }
    // Turns a host pointer into a guest address by its distance from rdram(). A null pointer would
    // give a meaningless address, so check the allocation first.
    uint32_t guest_of(void* p) {
        return recomp::kGuestBase + static_cast<uint32_t>(static_cast<uint8_t*>(p) - rdram());
    }
    // Calls the export as guest code would: argument in gpr[4], result in gpr[2]. The result must
    // be a properly sign-extended 32-bit value, because guest loads and stores take addresses in
    // that form.
    uint32_t call_alloc(uint32_t size) {
        GuestCpuContext ctx{};
        ctx.gpr[4] = size;
        recomp_alloc(rdram(), &ctx);
        EXPECT_EQ(ctx.gpr[2], recomp::sign_extend32(static_cast<uint32_t>(ctx.gpr[2])));
        return static_cast<uint32_t>(ctx.gpr[2]);
    }
    // Takes the full 64-bit register value, so a test chooses whether the address arrives
    // sign-extended.
    void call_free(uint64_t a0) {
        GuestCpuContext ctx{};
        ctx.gpr[4] = a0;
        recomp_free(rdram(), &ctx);
    }

    recomp::ConsoleMemory memory_;
    std::string init_line_;
};

TEST_F(HeapTest, FreshHeapHeaderAndFirstFragment) {
    init(kHeapStart);
    EXPECT_EQ(init_line_, "Initializing recomp heap at offset 0x01000000 with size 0x1F000000\n");
    const auto stats = recomp::heap_stats(rdram());
    // 0x1F000000 bytes minus the 0xA0-byte header.
    EXPECT_EQ(stats.capacity, 0x1EFFFF60u);
    // Capacity / 32 is 0xF7FFFB, a 24-bit number, so the single free fragment belongs in bin 23.
    EXPECT_EQ(stats.nonempty_mask, 1u << 23);
    EXPECT_EQ(stats.bins[23], 0xA0u);
    EXPECT_EQ(word(kHeapStart + 0xA0 + 8), 0x1EFFFF60u);
}

TEST_F(HeapTest, StartIsAlignedUpToSixteen) {
    init(kHeapStart + 1);
    EXPECT_EQ(init_line_, "Initializing recomp heap at offset 0x01000010 with size 0x1EFFFFF0\n");
}

TEST_F(HeapTest, TooLittleRoomCreatesNoHeapAndAllocationsFail) {
    ::testing::internal::CaptureStderr();
    // 176 bytes are the 0xA0 header plus 16, less than the smallest fragment of 32.
    init(0xA0000000 - 176);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[velto-heap]"), std::string::npos);
    EXPECT_FALSE(recomp::heap_stats(rdram()).exists);
    EXPECT_EQ(recomp::alloc(rdram(), 4), nullptr);
}

TEST_F(HeapTest, FirstBlockAndSplitRemainder) {
    init(kHeapStart);
    // The payload starts 16 bytes after its fragment, at 0xA0 + 16 = 0xB0. One byte plus that
    // header still takes the minimum of 32, so the remainder begins at 0xC0.
    EXPECT_EQ(call_alloc(1), kHeapStart + 0xB0);
    EXPECT_EQ(word(kHeapStart + 0xA0 + 0), 0xC0u);                                    // next
    EXPECT_EQ(word(kHeapStart + 0xA0 + 8), 32u);                                      // size
    EXPECT_EQ(recomp::load_u8(rdram(), recomp::sign_extend32(kHeapStart + 0xAC)), 1); // used byte
    EXPECT_EQ(word(kHeapStart + 0xC0 + 4), 0xA0u);                                    // remainder's prev
    EXPECT_EQ(word(kHeapStart + 0xC0 + 8), 0x1EFFFF60u - 32);
}

TEST_F(HeapTest, BlockSizesArePowersOfTwoIncludingHeader) {
    init(kHeapStart);
    struct Case {
        uint32_t amount, fragment;
    };
    // The pairs sit on both sides of each step: 16 + 16 fits 32 exactly, while 17 + 16 = 33 rounds
    // up to 64. Only the difference in allocated counts, so earlier blocks may stay live.
    for (const Case& c :
         {Case{1, 32}, Case{16, 32}, Case{17, 64}, Case{48, 64}, Case{49, 128}, Case{1000, 1024}}) {
        const uint32_t before = recomp::heap_stats(rdram()).allocated;
        void* p = recomp::alloc(rdram(), c.amount);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(recomp::heap_stats(rdram()).allocated - before, c.fragment) << c.amount;
    }
}

TEST_F(HeapTest, FreeingAndAllocatingAgainReusesTheAddress) {
    init(kHeapStart);
    void* a = recomp::alloc(rdram(), 100);
    void* b = recomp::alloc(rdram(), 100);
    recomp::free(rdram(), a);
    // b keeps a's fragment from merging with the free tail. It stays a 128-byte fragment in its
    // own bin, which is searched before the bin of the large remainder.
    EXPECT_EQ(recomp::alloc(rdram(), 100), a);
    recomp::free(rdram(), b);
}

TEST_F(HeapTest, NeighboursMergeAndAllocatedReturns) {
    init(kHeapStart);
    void* keep = recomp::alloc(rdram(), 10);
    const uint32_t before = recomp::heap_stats(rdram()).allocated;
    void* a = recomp::alloc(rdram(), 40);
    void* b = recomp::alloc(rdram(), 40);
    // Both neighbours, keep and b, are still in use, so nothing merges yet. Freeing b then has to
    // join a fragment on each side in one call.
    recomp::free(rdram(), a);
    recomp::free(rdram(), b);
    EXPECT_EQ(recomp::heap_stats(rdram()).allocated, before);
    // One free fragment now runs from a's fragment to the end of the heap.
    const uint32_t frag = guest_of(a) - 16;
    // A next link of 0 marks the last fragment.
    EXPECT_EQ(word(frag + 0), 0u);
    EXPECT_EQ(word(frag + 8), 0x1EFFFF60u - 32);
    recomp::free(rdram(), keep);
    EXPECT_EQ(word(kHeapStart + 0xA0 + 8), 0x1EFFFF60u);
    EXPECT_EQ(recomp::heap_stats(rdram()).nonempty_mask, 1u << 23);
}

TEST_F(HeapTest, OversizeAndZeroRequests) {
    init(kHeapStart);
    const uint32_t capacity = recomp::heap_stats(rdram()).capacity;
    // Together with its 16-byte header this request is one byte larger than the whole heap.
    EXPECT_EQ(recomp::alloc(rdram(), capacity - 15), nullptr);
    auto stats = recomp::heap_stats(rdram());
    EXPECT_EQ(stats.failed_requests, 1u);
    EXPECT_EQ(stats.peak_request, capacity - 15);
    // A zero request returns null too, but does not count as a failure.
    EXPECT_EQ(recomp::alloc(rdram(), 0), nullptr);
    EXPECT_EQ(recomp::heap_stats(rdram()).failed_requests, 1u);
    // Adding the header to this size in 32 bits would wrap to 15 and look like a tiny request; it
    // must be refused instead.
    EXPECT_EQ(call_alloc(0xFFFFFFFF), 0u);
    EXPECT_EQ(recomp::heap_stats(rdram()).failed_requests, 2u);
}

TEST_F(HeapTest, ExportsRegisterInOrderAndWorkThroughRegisters) {
    recomp::register_heap_exports();
    EXPECT_EQ(recomp::find_base_export("recomp_alloc"), recomp_alloc);
    EXPECT_EQ(recomp::find_base_export("recomp_free"), recomp_free);
    init(kHeapStart);
    const uint32_t address = call_alloc(64);
    EXPECT_EQ(address, kHeapStart + 0xB0);
    call_free(0); // does nothing
    call_free(recomp::sign_extend32(address));
    EXPECT_EQ(recomp::heap_stats(rdram()).allocated, 0u);
}

TEST_F(HeapTest, BadAndDoubleFreesAreIgnoredWithALine) {
    init(kHeapStart);
    const uint32_t a = call_alloc(64);
    const uint32_t b = call_alloc(64);
    const uint32_t allocated = recomp::heap_stats(rdram()).allocated;
    const uint32_t bad[] = {
        a + 4,      // not a payload start
        a + 32,     // inside the block, on a fragment boundary's payload offset
        kHeapStart, // the header
        0x80000100, // below the heap
        0xA0000000, // past committed memory
        0xFFFFFFF0, // far outside
        b + 0x1000, // free space
    };
    // Each address must be reported and must leave the allocated total unchanged.
    for (uint32_t address : bad) {
        ::testing::internal::CaptureStderr();
        call_free(address);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("[velto-heap] free of"), std::string::npos)
            << std::hex << address;
        EXPECT_EQ(recomp::heap_stats(rdram()).allocated, allocated);
    }
    call_free(a);
    ::testing::internal::CaptureStderr();
    call_free(a); // double free
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[velto-heap]"), std::string::npos);
    // The freed 128-byte fragment must be on its list exactly once and come back first; a double
    // free that touched the list would show up here.
    EXPECT_EQ(call_alloc(64), a); // the lists are intact
    uint32_t outside = 0;
    recomp::free(rdram(), &outside); // host pointer outside console memory
}

// A reference model of the allocator: fragments in address order and per-bin LIFO lists.
class ReferenceHeap {
public:
    explicit ReferenceHeap(uint32_t capacity) : capacity_(capacity) {
        fragments_[0xA0] = {capacity, false};
        bins_[bin_of(capacity)].push_front(0xA0);
    }
    // Bin k holds sizes from 32 << k up to, but not including, 32 << (k + 1): 32 goes to bin 0, 64
    // and 96 to bin 1. Sizes must be at least 32, or the subtraction goes below zero.
    static uint32_t bin_of(uint32_t size) { return static_cast<uint32_t>(std::bit_width(size / 32) - 1); }

    // Returns the fragment's offset, not the payload's; 0 can mean failure because fragments start
    // at 0xA0. The size check comes first so that amount + 16 cannot wrap.
    uint32_t alloc(uint32_t amount) {
        if (amount == 0 || amount > capacity_ - 16) {
            return 0;
        }
        const uint32_t f = std::max(32u, std::bit_ceil(amount + 16));
        for (uint32_t k = bin_of(f); k < 32; ++k) {
            if (bins_[k].empty()) {
                continue;
            }
            // f is a power of two, so whatever lies in its bin or a higher one is large enough,
            // and the front entry can be taken without a search.
            const uint32_t frag = bins_[k].front();
            bins_[k].pop_front();
            auto& entry = fragments_[frag];
            if (entry.size > f) {
                // Inserting into a std::map leaves references valid, so entry can still be used
                // afterwards.
                fragments_[frag + f] = {entry.size - f, false};
                bins_[bin_of(entry.size - f)].push_front(frag + f);
                entry.size = f;
            }
            entry.used = true;
            return frag;
        }
        return 0;
    }
    // frag must be the offset of a fragment in use; the lookup is not checked. It joins the free
    // fragment before it, then the one after it, so two free fragments never stay side by side.
    void free(uint32_t frag) {
        auto it = fragments_.find(frag);
        it->second.used = false;
        auto merge_into = it;
        if (it != fragments_.begin() && !std::prev(it)->second.used) {
            merge_into = std::prev(it);
            // Must run before the size grows, since the old size selects the list to remove from.
            unbin(merge_into->first, merge_into->second.size);
            merge_into->second.size += it->second.size;
            fragments_.erase(it);
        }
        auto next = std::next(merge_into);
        if (next != fragments_.end() && !next->second.used) {
            unbin(next->first, next->second.size);
            merge_into->second.size += next->second.size;
            fragments_.erase(next);
        }
        bins_[bin_of(merge_into->second.size)].push_front(merge_into->first);
    }
    struct Fragment {
        uint32_t size;
        bool used;
    };
    const std::map<uint32_t, Fragment>& fragments() const { return fragments_; }
    const std::list<uint32_t>& bin(uint32_t k) const { return bins_[k]; }

private:
    void unbin(uint32_t frag, uint32_t size) { bins_[bin_of(size)].remove(frag); }
    uint32_t capacity_;
    std::map<uint32_t, Fragment> fragments_;
    std::list<uint32_t> bins_[32];
};

TEST_F(HeapTest, RandomStressMatchesTheReferenceModel) {
    const uint32_t start = 0xA0000000 - 0x10000; // a 64 KiB heap keeps fragment walks short
    init(start);
    const uint32_t capacity = recomp::heap_stats(rdram()).capacity;
    ReferenceHeap model(capacity);
    std::map<uint32_t, std::pair<uint32_t, uint8_t>> live; // fragment -> (amount, fill byte)
    std::mt19937 rng(77);
    uint64_t failures = 0;
    uint32_t allocated = 0;

    // Walks the real heap beside the model, first all fragments in address order, then each bin
    // from its head. A failed ASSERT only leaves this lambda, so the caller has to test
    // HasFatalFailure().
    auto check_invariants = [&](int step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const auto stats = recomp::heap_stats(rdram());
        uint32_t prev = 0, total = 0, used_total = 0;
        auto expected = model.fragments().begin();
        for (uint32_t frag = 0xA0; frag != 0; frag = word(start + frag)) {
            ASSERT_NE(expected, model.fragments().end());
            ASSERT_EQ(frag, expected->first);
            const uint32_t size = word(start + frag + 8);
            const bool used = recomp::load_u8(rdram(), recomp::sign_extend32(start + frag + 12)) != 0;
            ASSERT_EQ(size, expected->second.size);
            ASSERT_EQ(used, expected->second.used);
            ASSERT_EQ(word(start + frag + 4), prev);
            ASSERT_EQ(size % 32, 0u);
            total += size;
            used_total += used ? size : 0;
            prev = frag;
            ++expected;
        }
        ASSERT_EQ(expected, model.fragments().end());
        ASSERT_EQ(total, capacity);
        ASSERT_EQ(stats.allocated, used_total);
        ASSERT_EQ(stats.allocated, allocated);
        ASSERT_EQ(stats.failed_requests, failures);
        for (uint32_t k = 0; k < 32; ++k) {
            uint32_t prev_free = 0;
            auto model_it = model.bin(k).begin();
            // Free fragments keep their list links at +16 and +20, where an allocated block has
            // its payload.
            for (uint32_t frag = stats.bins[k]; frag != 0; frag = word(start + frag + 16)) {
                ASSERT_NE(model_it, model.bin(k).end()) << "bin " << k;
                ASSERT_EQ(frag, *model_it++) << "bin " << k;
                ASSERT_EQ(word(start + frag + 20), prev_free);
                prev_free = frag;
            }
            ASSERT_EQ(model_it, model.bin(k).end()) << "bin " << k;
            ASSERT_EQ(((stats.nonempty_mask >> k) & 1) != 0, stats.bins[k] != 0);
        }
        // Payloads were never overwritten by bookkeeping or by another block.
        for (const auto& [frag, info] : live) {
            for (uint32_t i = 0; i < info.first; i += 7) {
                ASSERT_EQ(recomp::load_u8(rdram(), recomp::sign_extend32(start + frag + 16 + i)),
                          info.second);
            }
        }
    };

    for (int step = 0; step < 3000; ++step) {
        // An empty live map forces an allocation, which also keeps rng() % live.size() from
        // dividing by zero.
        const bool do_alloc = live.empty() || rng() % 100 < 55;
        if (do_alloc) {
            // Amounts above 32752 round up to 65536 with the header, more than the capacity of
            // 65376, so some requests fail even on an empty heap.
            const uint32_t amount = rng() % 8 == 0 ? rng() % 40000 : rng() % 600;
            const uint32_t expect = model.alloc(amount);
            void* p = recomp::alloc(rdram(), amount);
            if (expect == 0) {
                ASSERT_EQ(p, nullptr) << "step " << step;
                failures += amount != 0 ? 1 : 0;
            } else {
                ASSERT_NE(p, nullptr) << "step " << step;
                const uint32_t frag = guest_of(p) - 16 - start;
                ASSERT_EQ(frag, expect) << "step " << step;
                const auto fill = static_cast<uint8_t>(rng());
                recomp::GuestMemory(rdram()).fill(guest_of(p), fill, amount);
                live[frag] = {amount, fill};
                allocated += model.fragments().at(frag).size;
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            // Read the size before model.free(), which may merge the entry away or enlarge it.
            allocated -= model.fragments().at(it->first).size;
            model.free(it->first);
            call_free(recomp::sign_extend32(start + it->first + 16));
            live.erase(it);
        }
        check_invariants(step);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
