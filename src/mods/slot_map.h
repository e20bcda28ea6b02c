// A map that hands out its own 32-bit keys and never moves its values.
//
// Values sit in pages of 4096 slots, cache-line aligned, made when needed and freed only with the map, so
// a value keeps its address from creation to erasure and a caller may use it after releasing the lock that
// guards the map. Each slot keeps its version and live flag right before its value, so a lookup reads one
// record (for small values one cache line) and nothing else. A key is the slot's index (bits 0-19: page in
// 12-19, slot in 0-11) with the low 10 bits of the slot's version in bits 20-29; bits 30-31 are ignored on
// lookup. Versions start at 1 and rise at every erase, so an erased key stops matching even after its slot
// holds a new value. A key with version bits 0 never names a value (0 is never a valid key).
//
// Reuse: erased slots wait in a first-in first-out queue; new slots are made while 64 or fewer wait,
// after that the oldest waiting slot is handed out again. A slot whose next version would not fit the
// 10 key bits is retired instead of queued, so no key ever carries version 0. When every page (at most
// `MaxPages`, 256 by default) is full and no slot waits, `create` answers 0 and builds nothing.
//
// No lock of its own: the owner guards every call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace recomp::mods {

template <typename T, uint32_t MaxPages = 256> class SlotMap {
    static_assert(MaxPages >= 1 && MaxPages <= 256);

public:
    static constexpr uint32_t kSlotsPerPage = 4096;
    static constexpr uint32_t kIndexMask = 0x000FFFFF;
    static constexpr uint32_t kVersionShift = 20;
    static constexpr uint32_t kVersionMask = 0x3FF;
    static constexpr size_t kReuseThreshold = 64;

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    ~SlotMap() {
        for (Page& page : pages_) {
            for (uint32_t slot = 0; slot < page.used; slot++) {
                if (page.slots[slot].live()) {
                    page.slots[slot].value()->~T();
                }
            }
        }
        for (void* block : blocks_) {
            std::free(block);
        }
    }

    // Builds a value and answers its key, or 0 when the map cannot make another slot.
    template <typename... Args> uint32_t create(Args&&... args) {
        if (free_keys_.size() > kReuseThreshold) {
            return reuse_waiting(std::forward<Args>(args)...);
        }
        if (pages_.empty() || pages_.back().used == kSlotsPerPage) {
            if (pages_.size() == MaxPages) {
                if (free_keys_.empty()) {
                    return 0;
                }
                // Full: hand out a waiting slot even below the threshold rather than fail.
                return reuse_waiting(std::forward<Args>(args)...);
            }
            add_page();
        }
        Page& page = pages_.back();
        const uint32_t slot = page.used;
        const uint32_t index = static_cast<uint32_t>(pages_.size() - 1) * kSlotsPerPage + slot;
        Slot* record = new (page.slots + slot) Slot;
        new (record->bytes) T(std::forward<Args>(args)...);
        record->tag = 1;
        page.used++;
        end_index_ = index + 1; // slots are made in index order
        note_live(index);
        return index | (1u << kVersionShift);
    }

    T* get(uint32_t key) {
        const uint32_t index = key & kIndexMask;
        if (index >= end_index_) {
            return nullptr; // also every index of a page not made yet
        }
        Slot& record = pages_[index / kSlotsPerPage].slots[index % kSlotsPerPage];
        if (record.tag != ((key >> kVersionShift) & kVersionMask)) { // one test: a free slot never matches
            return nullptr;
        }
        return record.value();
    }
    const T* get(uint32_t key) const { return const_cast<SlotMap*>(this)->get(key); }

    bool erase(uint32_t key) {
        T* value = get(key);
        if (value == nullptr) {
            return false; // also every key with version bits 0: versions are never 0
        }
        const uint32_t index = key & kIndexMask;
        Slot& record = pages_[index / kSlotsPerPage].slots[index % kSlotsPerPage];
        const uint16_t version = static_cast<uint16_t>(record.tag + 1);
        record.tag = static_cast<uint16_t>(version | kFreeTag);
        value->~T();
        live_count_--;
        if (version <= kVersionMask) {
            free_keys_.push_back(index | (uint32_t{version} << kVersionShift));
        } // else the slot has used every version a key can carry: it is retired
        return true;
    }

    uint32_t size() const { return live_count_; }
    uint32_t max_index() const { return end_index_ == 0 ? 0 : end_index_ - 1; }
    size_t waiting_slots() const { return free_keys_.size(); }

    // Erases the live slot of lowest index and hands its value out. The scan resumes where the last one
    // stopped, so draining a map costs one pass over its slots.
    std::optional<T> take_first() {
        if (pages_.empty()) {
            return std::nullopt;
        }
        for (uint32_t index = scan_start_; index < end_index_; index++) {
            Slot& record = pages_[index / kSlotsPerPage].slots[index % kSlotsPerPage];
            if (record.live()) {
                scan_start_ = index;
                std::optional<T> out(std::move(*record.value()));
                erase(index | (uint32_t{record.tag} << kVersionShift));
                return out;
            }
        }
        scan_start_ = end_index_;
        return std::nullopt;
    }

private:
    // One slot: its bookkeeping, then room for its value (constructed while the slot is live).
    struct Slot {
        uint16_t tag; // the version, with kFreeTag added while no value is live
        alignas(T) unsigned char bytes[sizeof(T)];
        T* value() { return std::launder(reinterpret_cast<T*>(bytes)); }
        bool live() const { return (tag & kFreeTag) == 0; }
    };
    static constexpr uint16_t kFreeTag = 0x8000;

    struct Page {
        Slot* slots = nullptr; // `used` of them constructed
        uint32_t used = 0;
    };

    // A page's size is a multiple of the cache line, so every page of a block starts on one.
    static constexpr size_t kBlockAlign = 64;
    static constexpr size_t kHugePage = size_t{2} << 20;
    static constexpr size_t kPageBytes = sizeof(Slot) * kSlotsPerPage;
    static_assert(alignof(Slot) <= kBlockAlign && kPageBytes % kBlockAlign == 0);

    // Pages come from blocks that double in page count: a small map stays one page, while a large one
    // sits in a few contiguous runs instead of pages strewn between the program's other allocations.
    // A block of a huge page or more starts on a huge-page boundary and asks for huge pages, so random
    // lookups across a large map cost no address-translation misses (a small map never takes more memory
    // for this).
    void add_page() {
        if (block_pages_left_ == 0) {
            const auto made = static_cast<uint32_t>(pages_.size());
            const uint32_t count = std::min(std::max(made, 1u), MaxPages - made);
            blocks_.reserve(blocks_.size() + 1);
            size_t bytes = kPageBytes * count;
            const bool huge = bytes >= kHugePage;
            if (huge) {
                bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            }
            void* block = std::aligned_alloc(huge ? kHugePage : kBlockAlign, bytes);
            if (block == nullptr) {
                throw std::bad_alloc();
            }
#ifdef MADV_HUGEPAGE
            if (huge) {
                ::madvise(block, bytes, MADV_HUGEPAGE); // a hint: without huge pages only lookups are slower
            }
#endif
            blocks_.push_back(block);
            next_page_ = static_cast<Slot*>(block);
            block_pages_left_ = count;
        }
        pages_.push_back(Page{next_page_, 0});
        next_page_ += kSlotsPerPage;
        block_pages_left_--;
    }

    // Hands out the oldest waiting slot with a new value.
    template <typename... Args> uint32_t reuse_waiting(Args&&... args) {
        const uint32_t key = free_keys_.front();
        const uint32_t index = key & kIndexMask;
        Slot& record = pages_[index / kSlotsPerPage].slots[index % kSlotsPerPage];
        new (record.bytes) T(std::forward<Args>(args)...);
        free_keys_.pop_front();
        record.tag = static_cast<uint16_t>(record.tag & ~kFreeTag);
        note_live(index);
        return key;
    }

    void note_live(uint32_t index) {
        live_count_++;
        if (index < scan_start_) {
            scan_start_ = index;
        }
    }

    std::vector<Page> pages_;
    std::vector<void*> blocks_;
    Slot* next_page_ = nullptr; // the next unused page of the newest block
    uint32_t block_pages_left_ = 0;
    std::deque<uint32_t> free_keys_;
    uint32_t live_count_ = 0;
    uint32_t end_index_ = 0;  // one past the highest index ever made
    uint32_t scan_start_ = 0; // no live slot has a lower index
};

} // namespace recomp::mods
