// The offline render: a test facility switched on by VELTO_TEST_AUDIO_RENDER (a plan file). Once the
// game has played sequence 103 on a slot for 90 updates in a row, it plays the plan's sequences one
// after another on that slot and writes what the audio output produced during each into its own float
// WAV file (the game's own music, or with VELTO_TEST_AUDIO_RENDER_MOD=1 the mix after the packs).
// Meanwhile every other slot is muted and the captured output does not reach the speakers.
//
// The state machine runs on the game's threads (after each music-slot update); the capture on the
// audio output path. A mutex guards the file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/guest_context.h"

namespace velto_audio_mod {

struct TestRenderEntry {
    std::string name;
    int32_t sequence = 0;
    bool has_channel_word = false;
    uint32_t channel_word = 0;
    double seconds = 0.0;
    double bpm = 0.0;
};

// The kept lines of a plan.
std::vector<TestRenderEntry> parse_test_render_plan(std::istream& plan);
// "%03zu_" then the name with every byte but letters, digits and "-" as "_", then ".wav".
std::string test_render_file_name(size_t index, const std::string& name);
// The quarter-note length the game is given for a tempo: 60,000,000 / bpm, clamped to 1..0xFFFFFFFF.
uint32_t microseconds_per_quarter(double bpm);

bool is_test_render_active();
bool is_test_render_mod();
bool test_render_mutes_player(int slot);
void step_test_render(uint8_t* rdram, GuestCpuContext* ctx);
// True when the caller must silence the block.
bool write_test_render_frames(const float* frames, uint32_t count);
void write_wav_header(std::ostream& out, uint64_t frames);

} // namespace velto_audio_mod
