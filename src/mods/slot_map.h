// A map that hands out its own 32-bit keys and never moves its values.
//
// Values sit in pages of 4096 slots; a page is one 16-byte aligned allocation (values, then slot
// records) made when the page is added and freed only with the map, so a value keeps its address from
// creation to erasure and a caller may use it after releasing the lock that guards the map. A key is
// the slot's index (bits 0-19: page in 12-19, slot in 0-11) with the low 10 bits of the slot's version
// in bits 20-29; bits 30-31 are ignored on lookup. Versions start at 1 and rise at every erase, so an
// erased key stops matching even after its slot holds a new value. A key with version bits 0 never names
// a value (0 is never a valid key).
//
// Reuse: erased slots wait in a first-in first-out queue; new slots are made while 64 or fewer wait,
// after that the oldest waiting slot is handed out again. A slot whose next version would not fit the
// 10 key bits is retired instead of queued, so no key ever carries version 0. When every page (at most
// `MaxPages`, 256 by default) is full and no slot waits, `create` answers 0 and builds nothing.
//
// No lock of its own: the owner guards every call.
#pragma once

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
                if (!page.metas()[slot].is_free) {
                    page.value(slot)->~T();
                }
            }
            std::free(page.storage);
        }
    }

    // Builds a value and answers its key, or 0 when the map cannot make another slot.
    template <typename... Args> uint32_t create(Args&&... args) {
        if (free_keys_.size() > kReuseThreshold) {
            const uint32_t key = free_keys_.front();
            const uint32_t index = key & kIndexMask;
            Page& page = pages_[index / kSlotsPerPage];
            const uint32_t slot = index % kSlotsPerPage;
            new (page.value(slot)) T(std::forward<Args>(args)...);
            free_keys_.pop_front();
            page.metas()[slot].is_free = 0;
            note_live(index);
            return key;
        }
        if (pages_.empty() || pages_.back().used == kSlotsPerPage) {
            if (pages_.size() == MaxPages) {
                if (free_keys_.empty()) {
                    return 0;
                }
                // Full: hand out a waiting slot even below the threshold rather than fail.
                const uint32_t key = free_keys_.front();
                const uint32_t index = key & kIndexMask;
                Page& page = pages_[index / kSlotsPerPage];
                new (page.value(index % kSlotsPerPage)) T(std::forward<Args>(args)...);
                free_keys_.pop_front();
                page.metas()[index % kSlotsPerPage].is_free = 0;
                note_live(index);
                return key;
            }
            add_page();
        }
        Page& page = pages_.back();
        const uint32_t slot = page.used;
        const uint32_t index = static_cast<uint32_t>(pages_.size() - 1) * kSlotsPerPage + slot;
        new (page.value(slot)) T(std::forward<Args>(args)...);
        page.metas()[slot] = SlotMeta{1, 0};
        page.used++;
        if (index > max_index_) {
            max_index_ = index;
        }
        note_live(index);
        return index | (1u << kVersionShift);
    }

    T* get(uint32_t key) {
        const uint32_t index = key & kIndexMask;
        if (index > max_index_) {
            return nullptr;
        }
        const uint32_t page = index / kSlotsPerPage;
        if (page >= pages_.size()) {
            return nullptr;
        }
        const uint32_t slot = index % kSlotsPerPage;
        const SlotMeta& meta = pages_[page].metas()[slot];
        if (meta.is_free || meta.version != ((key >> kVersionShift) & kVersionMask)) {
            return nullptr;
        }
        return pages_[page].value(slot);
    }
    const T* get(uint32_t key) const { return const_cast<SlotMap*>(this)->get(key); }

    bool erase(uint32_t key) {
        T* value = get(key);
        if (value == nullptr) {
            return false; // also every key with version bits 0: versions are never 0
        }
        const uint32_t index = key & kIndexMask;
        SlotMeta& meta = pages_[index / kSlotsPerPage].metas()[index % kSlotsPerPage];
        meta.version++;
        meta.is_free = 1;
        value->~T();
        live_count_--;
        if (meta.version <= kVersionMask) {
            free_keys_.push_back(index | (uint32_t{meta.version} << kVersionShift));
        } // else the slot has used every version a key can carry: it is retired
        return true;
    }

    uint32_t size() const { return live_count_; }
    uint32_t max_index() const { return max_index_; }
    size_t waiting_slots() const { return free_keys_.size(); }

    // Erases the live slot of lowest index and hands its value out. The scan resumes where the last one
    // stopped, so draining a map costs one pass over its slots.
    std::optional<T> take_first() {
        if (pages_.empty()) {
            return std::nullopt;
        }
        for (uint32_t index = scan_start_; index <= max_index_; index++) {
            const SlotMeta& meta = pages_[index / kSlotsPerPage].metas()[index % kSlotsPerPage];
            if (!meta.is_free) {
                scan_start_ = index;
                T* value = pages_[index / kSlotsPerPage].value(index % kSlotsPerPage);
                std::optional<T> out(std::move(*value));
                erase(index | (uint32_t{meta.version} << kVersionShift));
                return out;
            }
        }
        scan_start_ = max_index_ + 1;
        return std::nullopt;
    }

private:
    struct SlotMeta {
        uint16_t version;
        uint8_t is_free;
    };

    struct Page {
        void* storage = nullptr;
        uint32_t used = 0;
        T* value(uint32_t slot) { return std::launder(reinterpret_cast<T*>(storage) + slot); }
        SlotMeta* metas() { return reinterpret_cast<SlotMeta*>(static_cast<char*>(storage) + kMetaOffset); }
    };

    static constexpr size_t kValueBytes = sizeof(T) * kSlotsPerPage;
    static constexpr size_t kMetaOffset = (kValueBytes + 15) & ~size_t{15};
    static constexpr size_t kPageBytes = (kMetaOffset + sizeof(SlotMeta) * kSlotsPerPage + 15) & ~size_t{15};
    static_assert(alignof(T) <= 16);

    void add_page() {
        void* storage = std::aligned_alloc(16, kPageBytes);
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        pages_.push_back(Page{storage, 0});
    }

    void note_live(uint32_t index) {
        live_count_++;
        if (index < scan_start_) {
            scan_start_ = index;
        }
    }

    std::vector<Page> pages_;
    std::deque<uint32_t> free_keys_;
    uint32_t live_count_ = 0;
    uint32_t max_index_ = 0;
    uint32_t scan_start_ = 0; // no live slot has a lower index
};

} // namespace recomp::mods
