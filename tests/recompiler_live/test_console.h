// Console memory for the live generator's tests: the 4 GiB window with a guard region after it, the
// first 16 MiB and the last page committed, and a register record in its reset state.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "runtime/guest_context.h"

namespace live_test {

inline constexpr uint64_t kWindow = 0x100000000ull;
inline constexpr uint64_t kGuard = 0x10000;
inline constexpr uint64_t kCommitted = 16u << 20;
inline constexpr uint64_t kPage = 4096;

class TestConsole {
public:
    TestConsole() {
        void* base =
            mmap(nullptr, kWindow + kGuard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            return;
        }
        rdram_ = static_cast<uint8_t*>(base);
        mprotect(rdram_, kCommitted, PROT_READ | PROT_WRITE);
        mprotect(rdram_ + kWindow - kPage, kPage, PROT_READ | PROT_WRITE);
        std::memset(&ctx_, 0, sizeof(ctx_));
        recomp::reset_fpr_mode(ctx_);
        ctx_.status = recomp::kDefaultStatus;
    }
    ~TestConsole() {
        if (rdram_ != nullptr) {
            munmap(rdram_, kWindow + kGuard);
        }
    }
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;

    uint8_t* rdram() { return rdram_; }
    GuestCpuContext& ctx() { return ctx_; }
    void run(GuestFunction* function) { function(rdram_, &ctx_); }

private:
    uint8_t* rdram_ = nullptr;
    GuestCpuContext ctx_{};
};

// The function lookup of a console without any function in place.
inline GuestFunction* no_function(uint32_t) {
    return nullptr;
}

} // namespace live_test
