/*
 * Runs the yield pass for translated code: it delivers pending events, may hand the turn to
 * another guest thread, and repeats while other threads keep posting. Each thread remembers its
 * memory and status pointers, so a check can be resumed without them.
 */
#include "guestos/yield.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "guestos/message_queue.h"
#include "guestos/threads.h"

namespace guestos {
namespace detail {
std::atomic<bool> g_preemption{false};
std::atomic<uint64_t> g_yield_generation{0};
thread_local constinit uint64_t tl_seen_generation = 0;
} // namespace detail

namespace {
thread_local uint8_t* tl_rdram = nullptr;
thread_local uint32_t* tl_status = nullptr;

void yield_passes(uint8_t* rdram, uint32_t* status) {
    for (;;) {
        throw_if_shutting_down();
        // Read before events are processed, so a post that arrives during the pass shows up as a
        // difference below.
        uint64_t g = yield_generation();
        bool put_back = process_pending_events(rdram);
        if (put_back) {
            bump_yield_generation();
        }
        if (status != nullptr && (*status & 7) == 1) {
            check_run_queue(rdram);
        }
        detail::tl_seen_generation = g;
        uint64_t h = yield_generation();
        // With g at 10, a message put back raises the generation to 11; if that is the only
        // change, the pass ends. The seen value stays 10, so yield_pending remains true and the
        // message is tried again later.
        if (h == g || (h == g + 1 && put_back)) {
            return;
        }
    }
}
} // namespace

void set_preemption_enabled(bool enabled) {
    bool was = detail::g_preemption.exchange(enabled);
    if (was && !enabled) {
        requeue_deferred_messages();
    }
}

bool is_preemption_enabled() {
    return detail::g_preemption.load();
}

bool preemption_from_value(const char* value) {
    if (value == nullptr) {
        return true;
    }
    std::string_view v{value};
    if (v == "0") {
        return false;
    }
    // The longest word that means off has five letters, so a long value needs no lowercase copy.
    if (v.size() > 7) {
        return true;
    }
    std::string lower(v);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return !(lower == "false" || lower == "off" || lower == "no");
}

bool preemption_from_environment() {
    return preemption_from_value(std::getenv("GUESTOS_GUEST_PREEMPTION"));
}

void set_thread_guest_state(uint8_t* rdram, uint32_t* status) {
    tl_rdram = rdram;
    tl_status = status;
}

uint8_t* current_rdram() {
    return tl_rdram;
}
uint32_t* current_status_pointer() {
    return tl_status;
}

void check_yield(uint8_t* rdram, uint32_t* status) {
    if (!is_preemption_enabled()) {
        return;
    }
    if (rdram != nullptr) {
        tl_rdram = rdram;
    }
    if (status != nullptr) {
        tl_status = status;
    }
    // Passes the argument, not the remembered pointer: a null status means no thread switch in
    // this pass.
    yield_passes(tl_rdram, status);
}

void resume_yield_check(uint8_t* rdram) {
    uint32_t* status = tl_status;
    if (status == nullptr || !is_preemption_enabled()) {
        return;
    }
    if (rdram != nullptr) {
        tl_rdram = rdram;
    }
    yield_passes(tl_rdram, status);
}

} // namespace guestos
