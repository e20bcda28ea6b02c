// A generational slot map: values addressed by 32-bit keys (index and 10-bit version, see handles.h).
//
// Storage is pages of `PageSize` slots (4096 unless a map of few large values asks for fewer), each
// allocated whole on first need and kept until the map dies, so values never move. Freed keys wait in a
// first-in-first-out queue and are reused only while more than 64 wait, which spreads reuse over many slots.
// Erasing bumps the slot's version, so every older key stops resolving. A slot erased at version 1023 comes
// back at version 1: version 0 never names a live slot. Not thread-safe: callers lock around it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "ui/core/handles.h"

namespace recompui {

template <typename T, uint32_t PageSize = 4096> class SlotMap {
public:
    static constexpr uint32_t kPageSize = PageSize;
    static constexpr uint32_t kMaxPages = (kHandleIndexMask + 1) / kPageSize; // every index a key can hold
    static_assert((kHandleIndexMask + 1) % kPageSize == 0);
    static constexpr size_t kReuseThreshold = 64;

    // Allocates a slot (its value empty); returns kNullHandle when every index is taken.
    uint32_t allocate() {
        if (freed_.size() > kReuseThreshold) {
            uint32_t key = freed_.front();
            freed_.pop_front();
            meta(handle_index(key)).tombstone = false;
            ++live_;
            return key;
        }
        if (pages_.empty() || last_page_used_ == kPageSize) {
            if (pages_.size() == kMaxPages)
                return kNullHandle;
            pages_.push_back(std::make_unique<Page>());
            last_page_used_ = 0;
        }
        uint32_t index = uint32_t(pages_.size() - 1) * kPageSize + last_page_used_++;
        meta(index) = Meta{1, false};
        if (index > largest_index_)
            largest_index_ = index;
        ++live_;
        return index | (1u << kHandleVersionShift);
    }

    // The slot's value when the key's version matches; the value itself may be empty.
    std::optional<T>* lookup(uint32_t key) {
        uint32_t index = handle_index(key);
        if (!issued(index))
            return nullptr;
        if (meta(index).version != handle_version(key))
            return nullptr;
        return &pages_[index / kPageSize]->values[index % kPageSize];
    }
    T* get(uint32_t key) {
        std::optional<T>* slot = lookup(key);
        return slot && slot->has_value() ? &**slot : nullptr;
    }

    // Takes the value out and retires the key. Returns false when the key did not resolve.
    bool erase(uint32_t key, std::optional<T>* taken = nullptr) {
        std::optional<T>* slot = lookup(key);
        if (!slot)
            return false;
        if constexpr (std::is_move_assignable_v<std::optional<T>>) {
            if (taken)
                *taken = std::move(*slot);
        }
        slot->reset();
        uint32_t index = handle_index(key);
        Meta& m = meta(index);
        if (!m.tombstone && m.version != 0 && m.version == handle_version(key)) {
            uint32_t next = (m.version + 1) & kHandleVersionMask;
            if (next == 0)
                next = 1;
            m.version = uint16_t(next);
            m.tombstone = true;
            --live_;
            freed_.push_back(index | (next << kHandleVersionShift));
        }
        return true;
    }

    // Visits live slots in index order: f(key, value&) for slots holding a value.
    template <typename F> void for_each(F&& f) {
        if (pages_.empty())
            return;
        for (uint32_t index = 0; index <= largest_index_; ++index) {
            if (!issued(index) || meta(index).tombstone)
                continue;
            std::optional<T>& v = pages_[index / kPageSize]->values[index % kPageSize];
            if (v.has_value())
                f(index | (uint32_t(meta(index).version) << kHandleVersionShift), *v);
        }
    }

    size_t size() const { return live_; }
    void clear() {
        for (auto& page : pages_)
            for (auto& v : page->values)
                v.reset();
    }

private:
    struct Meta {
        uint16_t version = 0;
        bool tombstone = false;
    };
    struct Page {
        std::optional<T> values[kPageSize];
        Meta metas[kPageSize];
    };
    bool issued(uint32_t index) const {
        return !pages_.empty() && index <= largest_index_ && index / kPageSize < pages_.size();
    }
    Meta& meta(uint32_t index) { return pages_[index / kPageSize]->metas[index % kPageSize]; }

    std::vector<std::unique_ptr<Page>> pages_;
    uint32_t last_page_used_ = 0;
    uint32_t largest_index_ = 0;
    size_t live_ = 0;
    std::deque<uint32_t> freed_;
};

} // namespace recompui
