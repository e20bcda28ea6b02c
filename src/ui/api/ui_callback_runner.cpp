/*
 * Takes queued menu callbacks one by one and calls each in guest code with its event placed on the
 * guest stack. lay_out turns an event into four words and optional text; run_ui_callbacks writes
 * both below sp, loads the argument registers, makes the call and then puts back sp alone.
 * run_ui_callbacks_in_call wraps this with a copy of the whole context, for callers whose other
 * registers must survive.
 */
#include "ui/api/ui_callback_runner.h"

#include <algorithm>
#include <bit>
#include <string>
#include <type_traits>

#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "ui/core/ui_callbacks.h"

namespace recompui {

namespace {

// Indices into gpr, which follow the MIPS register numbering.
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kSp = 29;

// The event's words after the type, and the text to place after the record.
struct GuestEvent {
    // Words an event type doesn't use stay 0 and are still written, so a callback never reads
    // stale stack contents there.
    uint32_t words[4] = {};
    std::string text;
    bool has_text = false;
};

// Keeps the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, not 1.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

GuestEvent lay_out(const Event& event) {
    GuestEvent out;
    std::visit(
        [&out](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EventClick>) {
                out.words[0] = bits(e.x);
                out.words[1] = bits(e.y);
            } else if constexpr (std::is_same_v<E, EventFocus> || std::is_same_v<E, EventHover> ||
                                 std::is_same_v<E, EventEnable>) {
                out.words[0] = e.active ? 1 : 0;
            } else if constexpr (std::is_same_v<E, EventDrag>) {
                out.words[0] = bits(e.x);
                out.words[1] = bits(e.y);
                out.words[2] = uint32_t(e.phase);
            } else if constexpr (std::is_same_v<E, EventText>) {
                // Cuts at 1023 bytes, which leaves room for the NUL within kCallbackTextLimit.
                // words[0] stays 0 here because the text's address isn't known until the stack
                // frame is placed.
                out.text = e.text.substr(0, kCallbackTextLimit - 1);
                out.has_text = true;
            } else if constexpr (std::is_same_v<E, EventNavigate>) {
                out.words[0] = uint32_t(e.direction);
            } else if constexpr (std::is_same_v<E, EventMouseButton>) {
                out.words[0] = bits(e.x);
                out.words[1] = bits(e.y);
                out.words[2] = e.button;
                out.words[3] = e.pressed ? 1 : 0;
            } else if constexpr (std::is_same_v<E, EventMenuAction>) {
                out.words[0] = uint32_t(e.action);
            }
        },
        event.variant);
    return out;
}

} // namespace

size_t run_ui_callbacks(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory guest(rdram);
    return drain_ui_callbacks([&](const QueuedCallback& queued) {
        const uint64_t saved_sp = ctx->gpr[kSp];
        const uint32_t sp = uint32_t(saved_sp);
        GuestEvent event = lay_out(queued.event);
        // Record, then the text, under the caller's stack, keeping 16 bytes of argument space and
        // 16-byte alignment.
        const uint32_t text_size = event.has_text ? uint32_t(event.text.size() + 1) : 0;
        // Without text this is (16 + 20 + 0 + 15) & ~15 = 48. With sp at 0x1000, new_sp becomes
        // 0xFD0 and the record starts at 0xFE0. A text of 20 characters takes 21 bytes and raises
        // the frame to 64.
        const uint32_t frame = (16 + kCallbackEventSize + text_size + 15) & ~15u;
        const uint32_t new_sp = (sp - frame) & ~15u;
        const uint32_t record = new_sp + 16;
        if (event.has_text) {
            const uint32_t text_at = record + kCallbackEventSize;
            // The size counts the NUL that c_str() supplies. The address must go into words[0]
            // before the loop below copies the words out.
            guest.write(text_at, event.text.c_str(), text_size);
            event.words[0] = text_at;
        }
        guest.write_u32(record, uint32_t(queued.event.type));
        for (uint32_t i = 0; i < 4; ++i)
            guest.write_u32(record + 4 + 4 * i, event.words[i]);

        ctx->gpr[kA0] = recomp::sign_extend32(queued.resource.slot_id);
        ctx->gpr[kA1] = recomp::sign_extend32(record);
        ctx->gpr[kA2] = recomp::sign_extend32(queued.callback.userdata);
        ctx->gpr[kSp] = recomp::sign_extend32(new_sp);
        ::get_function(queued.callback.callback)(rdram, ctx);
        // The next callback reuses the same stack area, so a record and its text last only for the
        // duration of one call.
        ctx->gpr[kSp] = saved_sp;
    });
}

size_t run_ui_callbacks_in_call(uint8_t* rdram, GuestCpuContext* ctx) {
    // Copies the full context, because the callbacks' arguments and whatever they leave in other
    // registers would otherwise reach the interrupted host function.
    const GuestCpuContext saved = *ctx;
    const size_t ran = run_ui_callbacks(rdram, ctx);
    *ctx = saved;
    return ran;
}

} // namespace recompui
