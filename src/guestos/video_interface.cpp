/*
 * Keeps two display state entries and an index that says which one is in effect; setters write to
 * the other. A retrace turns that other entry into registers, flips the index and copies the new
 * current entry over the old one, so later setters build on what is in effect. The events mutex
 * guards the entries, while atomics give readers the frame buffers and counters without it. The
 * thread loop derives each wait from the running retrace total and the start instant.
 */
#include "guestos/video_interface.h"

#include <atomic>
#include <cstring>

#include "guestos/clock.h"
#include "guestos/interrupts.h"
#include "guestos/message_queue.h"
#include "guestos/peripherals.h"
#include "guestos/run_state.h"
#include "guestos/threads.h"
#include "runtime/guest_context.h"

namespace guestos {
namespace {

// Guarded by the events mutex.
ViStateEntry g_entries[2];
uint32_t g_current = 0;
// Computed at one retrace and sent at the following one, so a screen update carries the registers
// of the retrace before it.
ViRegisters g_previous_regs{};
uint64_t g_retraces_run = 0; // counted per retrace run: one the VI thread skipped reached no one
bool g_placeholder_toggle = false;
// Starts at 1 so that the first retrace after the game starts already brings it to 0 and can send
// a message.
int32_t g_countdown = 1; // VI thread only

std::atomic<uint64_t> g_retrace_total{0};
std::atomic<uint32_t> g_next_fb{0};
std::atomic<uint32_t> g_current_fb{0};
// Raised with release order after the frame buffers are published, so a reader that sees a new
// count through vi_swap_count also sees those addresses, although they are stored relaxed.
std::atomic<uint64_t> g_swaps{0};

ViStateEntry& next_entry() {
    return g_entries[g_current ^ 1];
}

uint32_t mode_word(const uint8_t* mode, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, mode + offset, sizeof value);
    return value;
}

struct PlaceholderMode {
    alignas(4) uint8_t bytes[kViModeSize]{};
    PlaceholderMode() {
        auto set = [&](uint32_t offset, uint32_t value) {
            std::memcpy(bytes + offset, &value, sizeof value);
        };
        // Each 32-bit word is stored in host order, so byte 0 of the record sits at index 0 ^ 3 =
        // 3.
        bytes[0 ^ 3] = 2; // mode type byte
        set(0x04, 0x311E);
        set(0x08, 0x140);
        set(0x0C, 0x3E52239);
        set(0x10, 0x20D);
        set(0x14, 0xC15);
        set(0x18, 0x0C150C15);
        set(0x1C, 0x6C02EC);
        set(0x20, 0x200);
        // Both fields get the same values. They are 20 bytes each, from 0x28 and from 0x3C, and
        // end exactly at kViModeSize, 80.
        for (uint32_t field : {0x28u, 0x3Cu}) {
            set(field + 0x00, 0x280);
            set(field + 0x04, 0x400);
            set(field + 0x08, 0x2501FF);
            set(field + 0x0C, 0xE0204);
            set(field + 0x10, 2);
        }
    }
};

const PlaceholderMode g_placeholder;

// The caller must hold the events mutex, because the entries are read here.
void publish_framebuffers() {
    g_next_fb.store(next_entry().framebuffer, std::memory_order_relaxed);
    g_current_fb.store(g_entries[g_current].framebuffer, std::memory_order_relaxed);
}

} // namespace

const uint8_t* placeholder_vi_mode() {
    return g_placeholder.bytes;
}

void vi_set_event(uint32_t queue, uint32_t message, int32_t retrace_count) {
    std::lock_guard lock(events_mutex());
    ViStateEntry& e = next_entry();
    e.retrace_queue = queue;
    e.retrace_message = message;
    e.retrace_count = retrace_count;
}

void vi_set_mode(uint8_t* rdram, uint32_t mode_address) {
    std::lock_guard lock(events_mutex());
    ViStateEntry& e = next_entry();
    // Keeps a pointer into console memory, not a copy: the other mode words are read at the
    // retrace, so the record must stay valid while the mode is in use.
    e.mode = recomp::host_pointer(rdram, recomp::sign_extend32(mode_address));
    // The control word is copied, so vi_set_special_features can change it without touching the
    // record. Setting a mode therefore discards earlier feature changes.
    e.control = mode_word(e.mode, kViModeControl);
}

void vi_swap_buffer(uint32_t framebuffer) {
    std::lock_guard lock(events_mutex());
    next_entry().framebuffer = framebuffer;
    // Publishes at once, so vi_next_framebuffer reports the new buffer before the retrace that
    // puts it into effect.
    publish_framebuffers();
    g_swaps.fetch_add(1, std::memory_order_release);
}

void vi_black(uint32_t flag) {
    std::lock_guard lock(events_mutex());
    ViStateEntry& e = next_entry();
    // Only the low byte counts: a flag of 0x100 clears the black state.
    if ((flag & 0xFF) != 0) {
        e.state_flags |= kViStateBlack;
    } else {
        e.state_flags &= ~kViStateBlack;
    }
}

// Flags come in pairs, one that sets and one that clears. The clearing test comes second, so it
// wins when both are given: flags 0x03 leave bit 0x08 clear.
void vi_set_special_features(uint32_t flags) {
    std::lock_guard lock(events_mutex());
    ViStateEntry& e = next_entry();
    uint32_t& c = e.control;
    if (flags & 0x01)
        c |= 0x08;
    if (flags & 0x02)
        c &= ~0x08u;
    if (flags & 0x04)
        c |= 0x04;
    if (flags & 0x08)
        c &= ~0x04u;
    if (flags & 0x10)
        c |= 0x10;
    if (flags & 0x20)
        c &= ~0x10u;
    if (flags & 0x40) {
        c |= 0x10000;
        c &= ~0x300u;
    }
    if (flags & 0x80) {
        c &= ~0x10000u;
        // Takes the 0x300 bits back from the mode, because flag 0x40 cleared them. With a mode
        // control of 0x311E, 0x40 gives 0x1301E and 0x80 then restores 0x311E.
        uint32_t mode_aa = e.mode != nullptr ? mode_word(e.mode, kViModeControl) & 0x300 : 0;
        c = (c & ~0x300u) | mode_aa;
    }
}

uint32_t vi_next_framebuffer() {
    return g_next_fb.load(std::memory_order_relaxed);
}
uint32_t vi_current_framebuffer() {
    return g_current_fb.load(std::memory_order_relaxed);
}
uint64_t vi_swap_count() {
    return g_swaps.load(std::memory_order_acquire);
}

uint64_t retrace_total() {
    return g_retrace_total.load(std::memory_order_acquire);
}

ViRegisters compute_vi_registers(const ViStateEntry& e) {
    ViRegisters r{};
    r[kViControl] = e.control;
    if (e.mode == nullptr) {
        r[kViOrigin] = to_physical(e.framebuffer);
        return r;
    }
    const uint8_t* m = e.mode;
    // The first field word is an offset added to the frame buffer address; the placeholder mode
    // adds 0x280, or 640 bytes.
    r[kViOrigin] = to_physical(e.framebuffer) + mode_word(m, kViModeField0 + 0x00);
    r[kViWidth] = mode_word(m, kViModeWidth);
    r[kViBurst] = mode_word(m, kViModeBurst);
    r[kViVSync] = mode_word(m, kViModeVSync);
    r[kViHSync] = mode_word(m, kViModeHSync);
    r[kViLeap] = mode_word(m, kViModeLeap);
    r[kViXScale] = mode_word(m, kViModeXScale);
    // Black zeroes the horizontal start alone. The mode is untouched, so clearing the flag brings
    // the value back at the next retrace.
    r[kViHStart] = (e.state_flags & kViStateBlack) != 0 ? 0 : mode_word(m, kViModeHStart);
    r[kViYScale] = mode_word(m, kViModeField0 + 0x04);
    r[kViVStart] = mode_word(m, kViModeField0 + 0x08);
    r[kViVBurst] = mode_word(m, kViModeField0 + 0x0C);
    r[kViIntr] = mode_word(m, kViModeField0 + 0x10);
    r[kViCurrent] = 0;
    return r;
}

void vi_retrace(uint64_t total) {
    g_retrace_total.store(total, std::memory_order_release);
    // Read once, so the placeholder part and the message part of one retrace agree even if the
    // game starts in between.
    bool started = recomp::is_game_started();
    {
        std::lock_guard lock(events_mutex());
        if (!started) {
            ViStateEntry& e = next_entry();
            e.mode = g_placeholder.bytes;
            e.control = 0x311E;
            e.framebuffer = g_placeholder_toggle ? kPlaceholderFramebuffer1 : kPlaceholderFramebuffer0;
            g_placeholder_toggle = !g_placeholder_toggle;
            queue_action(DummyWorkloadAction{e.framebuffer});
        }
        // Must come before the next line, which overwrites the block being sent.
        queue_action(ScreenUpdateAction{g_previous_regs, ++g_retraces_run});
        g_previous_regs = compute_vi_registers(next_entry());
        g_current ^= 1;
        // After the flip, next_entry() is the entry that was in effect before. Without this copy
        // the setters would change settings one retrace out of date, and unchanged fields would
        // alternate between old and new.
        next_entry() = g_entries[g_current];
        publish_framebuffers();
    }
    if (started) {
        std::lock_guard lock(events_mutex());
        const ViStateEntry& cur = g_entries[g_current];
        // A count of 0 (or below) sends nothing; the countdown waits at 0 so that messages resume on the
        // first retrace after a count of 1 or more is set.
        if (g_countdown > 0) {
            --g_countdown;
        }
        if (g_countdown == 0 && cur.retrace_count >= 1) {
            if (cur.retrace_queue != 0) {
                enqueue_external_message(cur.retrace_queue, cur.retrace_message, false, false,
                                         static_cast<uint8_t>(InterruptKind::VideoInterface));
            }
            // With a count of 2, the next retrace lowers this to 1 and sends nothing, and the one
            // after reaches 0 and sends. It is reloaded even when no queue is set.
            g_countdown = cur.retrace_count;
        }
        EventRegistration ai = event_registration(EventNumber::AudioInterface);
        if (ai.queue != 0) {
            enqueue_external_message(ai.queue, ai.message, false, false,
                                     static_cast<uint8_t>(InterruptKind::AudioInterface));
        }
    }
    // Called after the events mutex is released, so the callback may use functions that lock it.
    if (event_callbacks().vi_callback != nullptr) {
        event_callbacks().vi_callback();
    }
}

void vi_thread() {
    name_host_thread("VI Thread");
    set_native_priority_level(4);
    constexpr uint64_t kRetracesPerSecond = 60;
    while (!exit_requested()) {
        uint64_t total = retrace_total();
        uint64_t m = vi_rate_multiplier();
        // Retrace number total is due total / (60 * m) seconds after the start: for total 3 and m
        // 1, that is 50 ms.
        int64_t target =
            get_start_time() + static_cast<int64_t>((total * 1'000'000 / (kRetracesPerSecond * m)) * 1000);
        int64_t now = monotonic_now_ns();
        // A lower multiplier can move the target far ahead: total 7200 is due at 60 s with m 2 but
        // at 120 s with m 1. The retrace then runs at once and the total is recomputed below.
        if (target - now >= 2'000'000'000) {
            target = now;
        }
        // A precise sleep: rounding to whole milliseconds would make every retrace up to 1 ms late.
        sleep_until_instant(target);
        int64_t since = time_since_start_ns();
        // Derived from elapsed time, not from the old total. Waking at 50.1 ms gives 3 + 1 = 4,
        // while waking late at 110 ms gives 6 + 1 = 7, which skips the numbers between.
        uint64_t next_total =
            static_cast<uint64_t>((static_cast<unsigned __int128>(since) * kRetracesPerSecond * m) /
                                  1'000'000'000) +
            1;
        vi_retrace(next_total);
    }
}

// g_swaps is left as it is, since that count runs for the whole process.
void reset_video_interface() {
    std::lock_guard lock(events_mutex());
    g_entries[0] = ViStateEntry{};
    g_entries[1] = ViStateEntry{};
    g_current = 0;
    g_previous_regs = {};
    g_retraces_run = 0;
    g_placeholder_toggle = false;
    g_countdown = 1;
    g_retrace_total.store(0);
    g_next_fb.store(0);
    g_current_fb.store(0);
}

} // namespace guestos
