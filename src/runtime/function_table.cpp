#include "runtime/function_table.h"

#include <utility>

namespace recomp {

namespace {
constexpr unsigned kInitialBits = 10;
} // namespace

FunctionTable::FunctionTable() {
    rehash(kInitialBits);
}

void FunctionTable::rehash(unsigned bits) {
    std::unique_ptr<Slot[]> old = std::exchange(slots_, std::make_unique<Slot[]>(size_t{1} << bits));
    const size_t old_capacity = old ? mask_ + 1 : 0;
    mask_ = (size_t{1} << bits) - 1;
    shift_ = 32 - bits;
    count_ = 0;
    for (size_t i = 0; i < old_capacity; ++i) {
        if (old[i].func != nullptr) {
            set(old[i].key, old[i].func);
        }
    }
}

void FunctionTable::set(uint32_t key, GuestFunction* func) {
    if (func == nullptr) {
        erase(key);
        return;
    }
    size_t i = home(key);
    while (slots_[i].func != nullptr) {
        if (slots_[i].key == key) {
            slots_[i].func = func;
            return;
        }
        i = (i + 1) & mask_;
    }
    if ((count_ + 1) * 2 > mask_ + 1) {
        rehash(32 - shift_ + 1);
        set(key, func);
        return;
    }
    slots_[i] = Slot{key, func};
    ++count_;
}

void FunctionTable::erase(uint32_t key) {
    size_t i = home(key);
    for (;;) {
        if (slots_[i].func == nullptr) {
            return;
        }
        if (slots_[i].key == key) {
            break;
        }
        i = (i + 1) & mask_;
    }
    // Backward-shift: pull later members of the probe run into the hole when their home allows it.
    size_t hole = i;
    size_t j = i;
    for (;;) {
        j = (j + 1) & mask_;
        if (slots_[j].func == nullptr) {
            break;
        }
        const size_t want = home(slots_[j].key);
        // The entry at j may move to the hole unless its home lies cyclically in (hole, j].
        const bool home_after_hole = hole <= j ? (want > hole && want <= j) : (want > hole || want <= j);
        if (!home_after_hole) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{0, nullptr};
    --count_;
}

void FunctionTable::clear() {
    for (size_t i = 0; i <= mask_; ++i) {
        slots_[i] = Slot{0, nullptr};
    }
    count_ = 0;
}

} // namespace recomp
