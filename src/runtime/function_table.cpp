/*
 * Keeps the function map's entries in a flat array reserved on demand, with a side map for keys
 * that have no slot. Changes go through `set` and `clear`, which both advance the generation
 * counter. Until the array is reserved `slot_count_` is zero, which steers lookups to the side
 * map.
 */
#include "runtime/function_table.h"

#include <new>

#include "platform/virtual_memory.h"

namespace recomp {

namespace {
constexpr size_t kTableBytes = size_t{kConsoleMemoryCommitted / 4} * sizeof(GuestFunction*);
} // namespace

FunctionTable::~FunctionTable() {
    platform::release_memory(slots_, kTableBytes);
}

bool FunctionTable::reserve() {
    void* region = platform::reserve_memory(kTableBytes);
    if (region == nullptr) {
        return false;
    }
    if (!platform::commit_memory(region, kTableBytes)) {
        platform::release_memory(region, kTableBytes);
        return false;
    }
    // Lookups jump all over the used part of the table: large pages keep them off the page walker.
    platform::prefer_large_pages(region, kTableBytes);
    // Stored only once the commit has succeeded: a failed attempt leaves the table unreserved, and
    // a later `set` tries again.
    slots_ = static_cast<GuestFunction**>(region);
    slot_count_ = kSlots;
    return true;
}

GuestFunction* FunctionTable::find_elsewhere(uint32_t key) const {
    if (!elsewhere_) {
        return nullptr;
    }
    auto it = elsewhere_->find(key);
    return it == elsewhere_->end() ? nullptr : it->second;
}

void FunctionTable::set(uint32_t key, GuestFunction* func) {
    ++generation_;
    // 0x80000400 gives offset 0x400 and slot 0x100; 0x80000402 rotates to 0x80000100, past
    // `kSlots`, and goes to the side map.
    const uint32_t index = std::rotr(key - kGuestBase, 2);
    if (index < kSlots && (slot_count_ != 0 || (func != nullptr && reserve()))) {
        GuestFunction*& slot = slots_[index];
        count_ += (slot == nullptr && func != nullptr) ? 1 : 0;
        count_ -= (slot != nullptr && func == nullptr) ? 1 : 0;
        slot = func;
        return;
    }
    if (index < kSlots && func != nullptr && slot_count_ == 0) {
        throw std::bad_alloc(); // the address space for the table was refused
    }
    if (func == nullptr) {
        if (elsewhere_) {
            elsewhere_->erase(key);
        }
        return;
    }
    if (!elsewhere_) {
        elsewhere_ = std::make_unique<std::unordered_map<uint32_t, GuestFunction*>>();
    }
    (*elsewhere_)[key] = func;
}

void FunctionTable::clear() {
    ++generation_;
    // With a count of zero every slot is already null. The reservation is kept, so lookups go on
    // reading the array.
    if (slots_ != nullptr && count_ != 0) {
        platform::discard_memory(slots_, kTableBytes);
    }
    count_ = 0;
    elsewhere_.reset();
}

} // namespace recomp
