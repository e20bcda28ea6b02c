// Heap layout in console memory (offsets from the heap start; words as console memory stores them):
//   0x00 bins[32]        offset of the first free fragment of each bin, 0 = empty
//   0x80 non-empty mask  bit k set exactly when bin k is not empty
//   0x84 reserved
//   0x88 capacity        bytes available to fragments
//   0x8C allocated       total size of the fragments in use
//   0x90 peak allocated
//   0x94 peak request    largest amount ever requested
//   0x98 failed requests u64 (more significant word first), zero-byte requests excluded
//   0xA0 first fragment
// Fragment (offset a multiple of 32): 0x0 next, 0x4 prev (address order, 0 = none), 0x8 size,
// 0xC used (byte), 0x10 next free, 0x14 prev free (bin list, free fragments only). The payload
// starts 16 bytes after the fragment.
#include "runtime/heap.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/base_exports.h"
#include "runtime/guest_memory.h"

namespace recomp {

namespace {

constexpr uint32_t kBins = 0x00;
constexpr uint32_t kMask = 0x80;
constexpr uint32_t kCapacity = 0x88;
constexpr uint32_t kAllocated = 0x8C;
constexpr uint32_t kPeakAllocated = 0x90;
constexpr uint32_t kPeakRequest = 0x94;
constexpr uint32_t kFailedRequests = 0x98;
// No fragment lies below 0xA0, so offset 0 is free to mean "none" in every link and bin, and as
// allocate()'s failure result.
constexpr uint32_t kFirstFragment = 0xA0;

constexpr uint32_t kNext = 0x0;
constexpr uint32_t kPrev = 0x4;
constexpr uint32_t kSize = 0x8;
constexpr uint32_t kUsed = 0xC;
constexpr uint32_t kNextFree = 0x10;
constexpr uint32_t kPrevFree = 0x14;
constexpr uint32_t kHeader = 16;
// A free fragment needs 24 bytes for its header and bin links. Once it is in use, the links' bytes
// belong to the payload, so they may be read only while it is free.
constexpr uint32_t kMinFragment = 32;

struct HeapState {
    bool exists = false;
    uint32_t offset = 0; // heap start as an offset into console memory
};
// Host-side state of the one heap; the rest lives in console memory. `exists` turns true only
// after create() has written the header, and allocation, release and statistics test it before
// reading there.
HeapState g_heap;

// Word and byte access relative to the heap start.
class Heap {
public:
    Heap(uint8_t* rdram, uint32_t offset) : base_(rdram + offset) {}

    uint32_t get(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, base_ + at, 4);
        return v;
    }
    void put(uint32_t at, uint32_t v) const { std::memcpy(base_ + at, &v, 4); }
    // Words are kept in host order, so on a little-endian host the console's byte 0 of a word sits
    // at host byte 3. The flag of fragment 0xA0 is at 0xAC ^ 3 = 0xAF.
    uint8_t used(uint32_t frag) const { return base_[(frag + kUsed) ^ 3]; }
    void set_used(uint32_t frag, uint8_t v) const { base_[(frag + kUsed) ^ 3] = v; }

    // Bin k holds sizes from 32 << k up to, but not including, 64 << k: 32 gives 0, 96 gives 1,
    // 128 gives 2. The size must be at least 32, because a quotient of 0 would wrap to a huge bin
    // number.
    static uint32_t bin_of(uint32_t size) {
        return static_cast<uint32_t>(std::bit_width(size / kMinFragment) - 1);
    }

    // Puts the fragment at the head of its bin. Its size must be final by now, since the size
    // selects the bin.
    void push(uint32_t frag) const {
        const uint32_t bin = bin_of(get(frag + kSize));
        const uint32_t head = get(kBins + 4 * bin);
        put(frag + kNextFree, head);
        put(frag + kPrevFree, 0);
        if (head != 0) {
            put(head + kPrevFree, frag);
        }
        put(kBins + 4 * bin, frag);
        put(kMask, get(kMask) | (1u << bin));
    }

    // Must run before the fragment's size changes: the bin is worked out from the size again, and
    // a new size could name a different bin and leave the old head dangling.
    void remove(uint32_t frag) const {
        const uint32_t bin = bin_of(get(frag + kSize));
        const uint32_t next = get(frag + kNextFree);
        const uint32_t prev = get(frag + kPrevFree);
        if (next != 0) {
            put(next + kPrevFree, prev);
        }
        if (prev != 0) {
            put(prev + kNextFree, next);
        }
        if (get(kBins + 4 * bin) == frag) {
            put(kBins + 4 * bin, next);
            // The mask bit goes only with the last fragment; a bit left set over an empty bin
            // would make allocate() take offset 0 as a fragment.
            if (next == 0) {
                put(kMask, get(kMask) & ~(1u << bin));
            }
        }
    }

    void create(uint32_t size) const {
        // Needs a size of at least 0xA0 + 32, which init_heap checks; a smaller one would wrap
        // here or leave no room for a fragment.
        const uint64_t room = uint64_t{size} - (kFirstFragment);
        // Caps the capacity at 2 GiB and rounds it down to whole 32-byte units: size 0x1010 leaves
        // 0xF70, stored as 0xF60, and the last 16 bytes stay unused.
        const uint32_t capacity =
            static_cast<uint32_t>((room < 0x80000000ull ? room : 0x80000000ull) & ~31ull);
        for (uint32_t i = 0; i < 32; ++i) {
            put(kBins + 4 * i, 0);
        }
        put(kMask, 0);
        put(kCapacity, capacity);
        put(kAllocated, 0);
        put(kPeakAllocated, 0);
        put(kPeakRequest, 0);
        put(kFailedRequests, 0);
        put(kFailedRequests + 4, 0);
        put(kFirstFragment + kNext, 0);
        put(kFirstFragment + kPrev, 0);
        // One free fragment spans everything. Free sizes are multiples of 32 but need not be
        // powers of two; only blocks in use are.
        put(kFirstFragment + kSize, capacity);
        set_used(kFirstFragment, 0);
        push(kFirstFragment);
    }

    void count_failure() const {
        // Joins both words before adding so that a carry out of the low word reaches the high one.
        const uint64_t failed = (uint64_t{get(kFailedRequests)} << 32 | get(kFailedRequests + 4)) + 1;
        put(kFailedRequests, static_cast<uint32_t>(failed >> 32));
        put(kFailedRequests + 4, static_cast<uint32_t>(failed));
    }

    // Fragment offset of the new block, or 0.
    uint32_t allocate(uint32_t amount) const {
        const uint32_t capacity = get(kCapacity);
        // Recorded before any check, so requests that fail count towards this peak too.
        if (amount > get(kPeakRequest)) {
            put(kPeakRequest, amount);
        }
        if (amount == 0) {
            return 0;
        }
        // Subtracting from the capacity avoids overflow in amount + 16. It also keeps that sum
        // within 2^31, the largest power of two that bit_ceil can return in 32 bits.
        if (amount > capacity - kHeader) {
            count_failure();
            return 0;
        }
        // The header is added before rounding: 16 bytes need 32, 17 need 64, and 100 become 116
        // and then 128.
        const uint32_t f =
            std::bit_ceil(amount + kHeader) < kMinFragment ? kMinFragment : std::bit_ceil(amount + kHeader);
        const uint32_t first_bin = bin_of(f);
        // Keeps the bins from first_bin upwards. As f is a power of two, it is the smallest size
        // in its bin, so any fragment found there fits and no list is searched. For f = 128, bits
        // 0 and 1 are cleared.
        const uint32_t candidates = get(kMask) & ~((1u << first_bin) - 1u);
        if (candidates == 0) {
            count_failure();
            return 0;
        }
        // The lowest remaining bit is the smallest bin that fits: mask 0x52 with first_bin 2
        // leaves 0x50, hence bin 4.
        const uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
        const uint32_t frag = get(kBins + 4 * bin);
        remove(frag);
        const uint32_t size = get(frag + kSize);
        // Cuts the surplus off the end as a new free fragment. Both sizes are multiples of 32, so
        // the rest is at least 32. Taking 128 from a fragment of 3936 at 0xA0 leaves 3808 at
        // 0x120.
        if (size > f) {
            const uint32_t rest = frag + f;
            const uint32_t after = get(frag + kNext);
            put(rest + kNext, after);
            put(rest + kPrev, frag);
            put(rest + kSize, size - f);
            set_used(rest, 0);
            if (after != 0) {
                // The following fragment must point back to the rest, or a later release would
                // merge with the wrong neighbour and is_live_block() would reject it.
                put(after + kPrev, rest);
            }
            put(frag + kNext, rest);
            put(frag + kSize, f);
            push(rest);
        }
        // Counts the whole fragment with header and rounding, so a 100-byte request adds 128.
        const uint32_t allocated = get(kAllocated) + f;
        put(kAllocated, allocated);
        if (allocated > get(kPeakAllocated)) {
            put(kPeakAllocated, allocated);
        }
        set_used(frag, 1);
        return frag;
    }

    // Constant-time proof that `frag` is a block in use: its place, header and links agree.
    bool is_live_block(uint32_t frag) const {
        const uint32_t end = kFirstFragment + get(kCapacity);
        // Comes before any header read, so that an arbitrary offset is not followed outside the
        // fragment area.
        if (frag < kFirstFragment || frag >= end || (frag - kFirstFragment) % kMinFragment != 0) {
            return false;
        }
        const uint32_t size = get(frag + kSize);
        // Size 0 passes the power-of-two test, so the minimum has to exclude it. Comparing with
        // end - frag avoids overflow in frag + size.
        if (used(frag) != 1 || size < kMinFragment || (size & (size - 1)) != 0 || size > end - frag) {
            return false;
        }
        const uint32_t next = get(frag + kNext);
        const uint32_t prev = get(frag + kPrev);
        // The last block must end exactly at the heap's end; any other must touch its successor,
        // which must link back. The position is compared first, so a stray link is not followed.
        const bool next_ok =
            next == 0 ? frag + size == end : next == frag + size && get(next + kPrev) == frag;
        const bool prev_ok = prev == 0 ? frag == kFirstFragment : prev < frag && get(prev + kNext) == frag;
        return next_ok && prev_ok;
    }

    // Expects a fragment that passed is_live_block(). Merging at once keeps two free fragments
    // from ever being neighbours, so looking one step each way is enough.
    void release(uint32_t frag) const {
        set_used(frag, 0);
        const uint32_t size = get(frag + kSize);
        put(kAllocated, get(kAllocated) - size);
        const uint32_t p = get(frag + kPrev);
        const uint32_t n = get(frag + kNext);
        const bool p_free = p != 0 && used(p) == 0;
        const bool n_free = n != 0 && used(n) == 0;
        if (p_free && n_free) {
            // Both neighbours leave their bins while their old sizes still stand. Sizes 64 + 32 +
            // 128 then become one fragment of 224, which goes to bin 2.
            remove(p);
            remove(n);
            put(p + kSize, get(p + kSize) + size + get(n + kSize));
            // Absorbed headers get size 0 besides their cleared flag, so a second release through
            // the old address fails the check.
            put(frag + kSize, 0);
            put(n + kSize, 0);
            const uint32_t after = get(n + kNext);
            put(p + kNext, after);
            if (after != 0) {
                put(after + kPrev, p);
            }
            push(p);
        } else if (p_free) {
            remove(p);
            put(p + kSize, get(p + kSize) + size);
            put(frag + kSize, 0);
            put(p + kNext, n);
            if (n != 0) {
                put(n + kPrev, p);
            }
            push(p);
        } else if (n_free) {
            // The released fragment keeps its own header and previous link here; only the
            // successor is absorbed.
            remove(n);
            put(frag + kSize, size + get(n + kSize));
            put(n + kSize, 0);
            const uint32_t after = get(n + kNext);
            put(frag + kNext, after);
            if (after != 0) {
                put(after + kPrev, frag);
            }
            push(frag);
        } else {
            push(frag);
        }
    }

private:
    uint8_t* base_;
};

} // namespace

// Native mod libraries reach the heap from threads of their own (through the data-structure exports),
// so allocation and release take this one lock; guest threads, which run one at a time, never contend.
static std::mutex& heap_mutex() {
    static std::mutex mutex;
    return mutex;
}

void free_guest(uint8_t* rdram, uint32_t guest_address) {
    // Held across both check and release, so of two threads releasing one block the second finds
    // it no longer in use.
    std::lock_guard lock(heap_mutex());
    const uint64_t heap_start = uint64_t{kGuestBase} + g_heap.offset;
    const char* reason = nullptr;
    if (!g_heap.exists) {
        reason = "no heap exists";
    } else if (guest_address < heap_start + kFirstFragment + kHeader || guest_address >= kGuestCommittedEnd) {
        reason = "outside the heap";
    } else {
        Heap heap(rdram, g_heap.offset);
        // The range test above rules out a negative result. With the heap at 0x80400000, address
        // 0x804000B0 gives fragment 0xA0.
        const auto frag = static_cast<uint32_t>(guest_address - heap_start - kHeader);
        if (heap.is_live_block(frag)) {
            heap.release(frag);
            return;
        }
        reason = "not a block in use";
    }
    std::fprintf(stderr, "[velto-heap] free of 0x%08X ignored: %s\n", guest_address, reason);
}

// Takes no lock, so it has to finish before other threads allocate or release.
void init_heap(uint8_t* rdram, uint32_t heap_start) {
    // Widened to 64 bits so that rounding up near the top of the address range cannot wrap to 0.
    const uint64_t aligned = (uint64_t{heap_start} + 15) & ~15ull;
    const uint64_t offset = aligned - kGuestBase;
    const uint64_t size = aligned < kGuestCommittedEnd ? kGuestCommittedEnd - aligned : 0;
    g_heap.exists = false;
    g_heap.offset = static_cast<uint32_t>(offset);
    std::printf("Initializing recomp heap at offset 0x%08X with size 0x%08X\n", g_heap.offset,
                static_cast<uint32_t>(size));
    // 192 is the 160-byte heap header plus one minimum fragment.
    if (rdram == nullptr || heap_start < kGuestBase || size < 192) {
        std::fprintf(stderr, "[velto-heap] no heap: 0x%08X leaves too little room\n", heap_start);
        return;
    }
    Heap(rdram, g_heap.offset).create(static_cast<uint32_t>(size));
    g_heap.exists = true;
}

void* alloc(uint8_t* rdram, uint32_t size) {
    std::lock_guard lock(heap_mutex());
    if (!g_heap.exists) {
        return nullptr;
    }
    const uint32_t frag = Heap(rdram, g_heap.offset).allocate(size);
    // The payload is not cleared; it holds whatever was in that memory before.
    return frag == 0 ? nullptr : rdram + g_heap.offset + frag + kHeader;
}

void free(uint8_t* rdram, void* payload) {
    if (payload == nullptr) {
        return;
    }
    const auto host = reinterpret_cast<uintptr_t>(payload);
    const auto base = reinterpret_cast<uintptr_t>(rdram);
    // The order matters: the subtraction is meaningful only once host is known not to lie below
    // base.
    if (host < base || host - base >= kConsoleMemoryCommitted) {
        std::fprintf(stderr, "[velto-heap] free of host pointer %p ignored: outside console memory\n",
                     payload);
        return;
    }
    free_guest(rdram, static_cast<uint32_t>(kGuestBase + (host - base)));
}

HeapStats heap_stats(const uint8_t* rdram) {
    HeapStats stats{};
    stats.exists = g_heap.exists;
    stats.heap_offset = g_heap.offset;
    // Without a heap, every figure except the offset stays zero.
    if (!g_heap.exists) {
        return stats;
    }
    Heap heap(const_cast<uint8_t*>(rdram), g_heap.offset);
    stats.capacity = heap.get(kCapacity);
    stats.allocated = heap.get(kAllocated);
    stats.peak_allocated = heap.get(kPeakAllocated);
    stats.peak_request = heap.get(kPeakRequest);
    stats.failed_requests = uint64_t{heap.get(kFailedRequests)} << 32 | heap.get(kFailedRequests + 4);
    stats.nonempty_mask = heap.get(kMask);
    for (uint32_t i = 0; i < 32; ++i) {
        stats.bins[i] = heap.get(kBins + 4 * i);
    }
    return stats;
}

void register_heap_exports() {
    register_base_export("recomp_alloc", recomp_alloc);
    register_base_export("recomp_free", recomp_free);
}

} // namespace recomp

void recomp_alloc(uint8_t* rdram, GuestCpuContext* ctx) {
    const auto size = static_cast<uint32_t>(ctx->gpr[4]);
    void* payload = recomp::alloc(rdram, size);
    // Failure must become guest address 0, which the pointer arithmetic would not give for null.
    const uint32_t address =
        payload == nullptr
            ? 0
            : static_cast<uint32_t>(recomp::kGuestBase + (static_cast<uint8_t*>(payload) - rdram));
    // MIPS keeps 32-bit values sign-extended in 64-bit registers: 0x804000B0 becomes
    // 0xFFFFFFFF804000B0.
    ctx->gpr[2] = recomp::sign_extend32(address);
}

void recomp_free(uint8_t* rdram, GuestCpuContext* ctx) {
    const auto address = static_cast<uint32_t>(ctx->gpr[4]);
    // Releasing 0 is silently accepted; free_guest would print a line for it.
    if (address != 0) {
        recomp::free_guest(rdram, address);
    }
}
