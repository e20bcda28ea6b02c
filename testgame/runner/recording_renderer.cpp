/*
 * Stands in for a drawing renderer by counting calls and logging the first few graphics tasks. A
 * task's header words give its type and display-list address, and the list's leading commands are
 * then read from console memory into a single log line.
 */
#include "testgame/runner/recording_renderer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/guest_context.h"

namespace testgame {

namespace {

constexpr uint32_t kEndDisplayList = 0xDF;
constexpr int kMaxLoggedCommands = 8;
constexpr int kLoggedTasks = 8; // the frame loop hands one task a frame; only the first few are logged

} // namespace

RecordingRenderer::RecordingRenderer(uint8_t* rdram, HostLog& log, RendererCounters& counters)
    : rdram_(rdram), log_(log), counters_(counters) {}

bool RecordingRenderer::apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                                              const guestos::renderer::GraphicsConfig& next) {
    return !(previous == next);
}

void RecordingRenderer::process_display_list(const uint8_t* task) {
    // Each task is counted, including those past the logging limit. The old value serves as the
    // task's number, so numbering starts at 0.
    const uint32_t n = counters_.tasks.fetch_add(1);
    if (n >= kLoggedTasks) {
        return;
    }
    // The copy keeps the record's words in host order, as console memory does.
    uint32_t words[16];
    std::memcpy(words, task, sizeof(words));
    const uint32_t type = words[0];
    // 0x30 is a byte offset into the 64-byte header, hence word 12.
    const uint32_t display_list = words[0x30 / 4];
    char line[256];
    int used =
        std::snprintf(line, sizeof(line), "gfx task %u type %u dl 0x%08x commands", n, type, display_list);
    // A list address outside the 8 MiB from 0x80000000 is still logged, but with no commands after
    // it.
    for (int c = 0; c < kMaxLoggedCommands && display_list >= 0x80000000u && display_list < 0x80800000u;
         c++) {
        const uint32_t w0 = recomp::load_u32(rdram_, recomp::sign_extend32(display_list + c * 8));
        const uint32_t w1 = recomp::load_u32(rdram_, recomp::sign_extend32(display_list + c * 8 + 4));
        // The prefix takes at most 49 characters and each command 18, so eight commands reach 193
        // of the 256 bytes.
        used += std::snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %08x:%08x", w0, w1);
        // The opcode is the top byte of the first word. The test comes after the append, so the
        // end command itself appears in the log.
        if ((w0 >> 24) == kEndDisplayList) {
            break;
        }
    }
    log_.add(line);
}

void RecordingRenderer::present_placeholder_frame(uint32_t) {
    counters_.placeholder_frames.fetch_add(1);
}

void RecordingRenderer::refresh_screen() {
    counters_.screen_refreshes.fetch_add(1);
}

} // namespace testgame
