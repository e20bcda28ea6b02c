/*
 * Plays the entries of a plan file one after another on a single game player and writes the audio
 * of each to its own WAV file. step_test_render, called from on_player_update, moves from waiting
 * for a trigger sequence through a gap and a recording for each entry until the plan is used up.
 * write_test_render_frames receives the samples and appends them while a recording is on. The two
 * meet in one RenderState: atomics carry the run and record flags and the frame count, a mutex
 * guards the file. An empty plan turns everything off.
 */
#include "game/audio_packs/test_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "game/audio_packs/sequence_hooks.h"

namespace velto_audio_mod {

namespace {

constexpr int32_t kRenderTriggerSequence = 103;
// These are counts of music updates: the trigger must be found in 90 in a row, a recording starts
// on the 45th of a gap, and volume and channel word are set again during the first 30 of a
// recording.
constexpr int32_t kReadyUpdates = 90;
constexpr int32_t kGapUpdates = 45;
constexpr int32_t kRefreshUpdates = 30;
constexpr uint32_t kFullVolume = 0x7FFF;

enum class Phase { Waiting, Between, Recording, Done };

// file and frames_in_file are touched only under the mutex; frame_counter is separate and atomic
// so the length can be checked without the lock. running is set once and never cleared, so the
// other slots stay muted after the last entry too.
struct RenderState {
    std::vector<TestRenderEntry> plan;
    std::filesystem::path folder;
    bool capture_mod = false;
    Phase phase = Phase::Waiting;
    int32_t ready_counter = 0;
    int32_t step_counter = 0;
    size_t entry = 0;
    int slot = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> recording{false};
    std::mutex mutex;
    std::ofstream file;
    uint64_t frames_in_file = 0;
    std::atomic<uint64_t> frame_counter{0};
};

RenderState& render() {
    // Never destroyed: the audio path may capture until the process ends.
    static RenderState* state = [] {
        auto* s = new RenderState();
        const char* plan_path = std::getenv("VELTO_TEST_AUDIO_RENDER");
        if (plan_path == nullptr || *plan_path == '\0') {
            return s;
        }
        const std::filesystem::path path = std::filesystem::u8path(plan_path);
        if (std::ifstream plan(path); plan) {
            s->plan = parse_test_render_plan(plan);
        }
        const char* out = std::getenv("VELTO_TEST_AUDIO_RENDER_OUT");
        s->folder = out != nullptr && *out != '\0' ? std::filesystem::u8path(out) : path.parent_path();
        // If the folder cannot be made, the files in it fail to open and the entries are still
        // timed.
        std::error_code ignored;
        std::filesystem::create_directories(s->folder, ignored);
        const char* mod = std::getenv("VELTO_TEST_AUDIO_RENDER_MOD");
        s->capture_mod = mod != nullptr && mod[0] == '1';
        return s;
    }();
    return *state;
}

// Applies the same arithmetic as read_sequence_info, but follows the pointer into main RAM only.
// Zero stands for an unknown tempo and makes the caller leave the tempo alone.
double slot_tempo(const uint8_t* rdram, int slot) {
    const uint32_t player = kPlayerBase + kSlotStride * static_cast<uint32_t>(slot);
    const uint32_t sequence = recomp::load_u32(rdram, guest_register(player + kPlayerSequenceOffset));
    if (sequence < 0x80000000u || sequence > 0x807FFFF4u) {
        return 0.0;
    }
    const uint32_t bits = recomp::load_u32(rdram, guest_register(sequence + 8));
    float quarter_per_tick = 0.0f;
    std::memcpy(&quarter_per_tick, &bits, sizeof quarter_per_tick);
    if (!(quarter_per_tick > 0.0f)) {
        return 0.0;
    }
    const int32_t tick =
        static_cast<int32_t>(recomp::load_u32(rdram, guest_register(player + kPlayerTickOffset)));
    const double per_quarter = static_cast<double>(tick) / quarter_per_tick;
    return per_quarter > 0.0 ? 60000000.0 / per_quarter : 0.0;
}

void put_u16(std::ostream& out, uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}
void put_u32(std::ostream& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.write(b, 4);
}

} // namespace

// A line holds tab-separated name, hexadecimal sequence, hexadecimal channel word or a dash,
// seconds and an optional BPM. The fields Title, 1F, - and 20 give sequence 31 for 20 seconds,
// with channel word and tempo left alone. Text that is no number reads as 0, which drops the line
// if it is the seconds but selects sequence 0 in the second field.
std::vector<TestRenderEntry> parse_test_render_plan(std::istream& plan) {
    std::vector<TestRenderEntry> entries;
    std::string line;
    while (std::getline(plan, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() < 4) {
            continue;
        }
        TestRenderEntry entry;
        entry.name = fields[0];
        entry.sequence = static_cast<int32_t>(std::strtol(fields[1].c_str(), nullptr, 16));
        if (fields[2] != "-") {
            entry.has_channel_word = true;
            entry.channel_word = static_cast<uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 16));
        }
        entry.seconds = std::strtod(fields[3].c_str(), nullptr);
        entry.bpm = fields.size() > 4 ? std::strtod(fields[4].c_str(), nullptr) : 0.0;
        if (entry.sequence >= 0 && entry.seconds > 0.0) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// The index keeps names apart even when their cleaned forms are equal. Entry 7 named Boss #2
// becomes 007_Boss__2.wav.
std::string test_render_file_name(size_t index, const std::string& name) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%03zu_", index);
    std::string result = prefix;
    for (const char c : name) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        result.push_back(keep ? c : '_');
    }
    return result + ".wav";
}

uint32_t microseconds_per_quarter(double bpm) {
    // 120 BPM gives 500000. The clamp keeps the value between 1 and the largest uint32_t, so the
    // cast stays in range for very small or large tempos.
    const double value = std::clamp(60000000.0 / bpm, 1.0, 4294967295.0);
    return static_cast<uint32_t>(value);
}

// Writes 44 bytes whatever the count, so a recording can begin with a header for zero frames and
// have it overwritten in place at the end. One frame is two 4-byte floats: 48000 frames give
// 384000 data bytes and a RIFF size of 384036.
void write_wav_header(std::ostream& out, uint64_t frames) {
    const uint32_t data = static_cast<uint32_t>(8 * frames);
    out.write("RIFF", 4);
    put_u32(out, 36 + data);
    out.write("WAVEfmt ", 8);
    put_u32(out, 16);
    put_u16(out, 3); // IEEE float
    put_u16(out, 2);
    put_u32(out, 48000);
    put_u32(out, 384000);
    put_u16(out, 8);
    put_u16(out, 32);
    out.write("data", 4);
    put_u32(out, data);
}

bool is_test_render_active() {
    return !render().plan.empty();
}

bool is_test_render_mod() {
    return is_test_render_active() && render().capture_mod;
}

bool test_render_mutes_player(int slot) {
    RenderState& r = render();
    return !r.plan.empty() && r.running.load() && slot != r.slot;
}

void step_test_render(uint8_t* rdram, GuestCpuContext* ctx) {
    RenderState& r = render();
    if (r.plan.empty()) {
        return;
    }
    switch (r.phase) {
    case Phase::Waiting: {
        int found = -1;
        for (int slot = 0; slot < 6 && found < 0; slot++) {
            const uint32_t player = kPlayerBase + kSlotStride * static_cast<uint32_t>(slot);
            const int16_t sequence = static_cast<int16_t>(recomp::load_u16(
                rdram, guest_register(kSlotSequenceBase + kSlotStride * static_cast<uint32_t>(slot))));
            if (sequence == kRenderTriggerSequence &&
                recomp::load_u32(rdram, guest_register(player + kPlayerStateOffset)) != 0) {
                found = slot;
            }
        }
        if (found < 0) {
            r.ready_counter = 0;
            return;
        }
        if (r.ready_counter++ < kReadyUpdates - 1) {
            return;
        }
        // The slot is stored before running is raised, because test_render_mutes_player reads it
        // as soon as that flag is set.
        r.slot = found;
        r.running.store(true);
        // Starting sequence -1 stops the trigger music. The call goes to the game's own function,
        // not through hook_start_sequence, so the start callback does not run for it.
        call_translated(kStartSequenceAddress, rdram, ctx, static_cast<uint32_t>(found), 0xFFFFFFFFu);
        r.phase = Phase::Between;
        r.step_counter = 0;
        return;
    }
    case Phase::Between: {
        if (r.step_counter++ < kGapUpdates - 1) {
            return;
        }
        if (r.entry >= r.plan.size()) {
            r.phase = Phase::Done;
            return;
        }
        const TestRenderEntry& entry = r.plan[r.entry];
        {
            // The file is replaced and both counts are cleared under the lock before recording is
            // raised, so no frame of the previous entry is counted here. Recording begins before
            // the sequence is started, which keeps its first frames.
            std::lock_guard lock(r.mutex);
            r.file = std::ofstream(r.folder / test_render_file_name(r.entry, entry.name),
                                   std::ios::binary | std::ios::trunc);
            if (r.file) {
                write_wav_header(r.file, 0);
            }
            r.frames_in_file = 0;
            r.frame_counter.store(0);
            r.recording.store(true);
        }
        const uint32_t slot = static_cast<uint32_t>(r.slot);
        call_translated(kStartSequenceAddress, rdram, ctx, slot, static_cast<uint32_t>(entry.sequence));
        call_translated(kSetSlotVolumeAddress, rdram, ctx, slot, kFullVolume);
        if (entry.has_channel_word) {
            call_translated(kSetChannelWordAddress, rdram, ctx, slot, entry.channel_word, 0);
        }
        if (entry.bpm > 0.0) {
            call_translated(kSetTempoAddress, rdram, ctx, slot, microseconds_per_quarter(entry.bpm), 0);
        }
        r.phase = Phase::Recording;
        r.step_counter = 0;
        return;
    }
    case Phase::Recording: {
        const TestRenderEntry& entry = r.plan[r.entry];
        const uint32_t slot = static_cast<uint32_t>(r.slot);
        // Repeating these settings overrides values the game may write in the first updates after
        // the start.
        if (r.step_counter++ < kRefreshUpdates) {
            call_translated(kSetSlotVolumeAddress, rdram, ctx, slot, kFullVolume);
            if (entry.has_channel_word) {
                call_translated(kSetChannelWordAddress, rdram, ctx, slot, entry.channel_word, 0);
            }
        }
        if (entry.bpm > 0.0) {
            const double tempo = slot_tempo(rdram, r.slot);
            // A difference of up to 0.25 BPM is accepted, so rounding does not cause a new tempo
            // call at every update.
            if (tempo > 0.0 && std::fabs(tempo - entry.bpm) > 0.25) {
                recomp::store_u32(rdram, guest_register(kTempoWordBase + 4 * slot), 0xFFFFFFFFu);
                call_translated(kSetTempoAddress, rdram, ctx, slot, microseconds_per_quarter(entry.bpm), 0);
            }
        }
        // Length is measured in captured frames at 48000 a second, not in updates: 20 seconds end
        // at 960000 frames.
        if (static_cast<double>(r.frame_counter.load()) / 48000.0 < entry.seconds) {
            return;
        }
        {
            // Clearing the flag under the lock means a writer has either finished before the
            // header is rewritten or finds the flag down at its second check.
            std::lock_guard lock(r.mutex);
            r.recording.store(false);
            if (r.file.is_open()) {
                r.file.seekp(0);
                write_wav_header(r.file, r.frames_in_file);
                r.file.close();
            }
        }
        call_translated(kStartSequenceAddress, rdram, ctx, slot, 0xFFFFFFFFu);
        r.entry++;
        r.phase = Phase::Between;
        r.step_counter = 0;
        return;
    }
    case Phase::Done:
        return;
    }
}

// Takes interleaved stereo floats, 8 bytes a frame. The result is true once the render runs, in
// the gaps too, and false without a plan or while the trigger is awaited.
bool write_test_render_frames(const float* frames, uint32_t count) {
    RenderState& r = render();
    if (r.plan.empty() || !r.running.load()) {
        return false;
    }
    // Checking without the lock first keeps the audio path from waiting on the mutex in the gaps.
    if (!r.recording.load()) {
        return true;
    }
    std::lock_guard lock(r.mutex);
    if (r.recording.load()) {
        if (r.file.is_open()) {
            r.file.write(reinterpret_cast<const char*>(frames), static_cast<std::streamsize>(count) * 8);
            r.frames_in_file += count;
        }
        // Counted without a file too: an entry whose file could not be opened still ends on time.
        r.frame_counter += count;
    }
    return true;
}

} // namespace velto_audio_mod
