// Mixes the replacement clips of the active packs into the program's audio output.
//
// Per sequence player up to 16 voices decode the selected entries (voice i plays entry i), follow the
// game's tempo by beats when a clip names its bpm, take native-layer gains from the channel levels and
// ramp every gain by 1/240 a frame. A player that starts again (new sequence or generation) drops its
// voices and fades in through its player gain. The mixer also marks a replacement finished once a
// clip without a loop has played to its end, so the game's own music returns.
//
// Runs on the audio output path only: one caller at a time. Nothing allocates once the voices have
// started, except the MP3 decoder a voice opens when it starts.
#pragma once

#include <cstdint>

#include "game/audio_packs/layer_gains.h"
#include "game/audio_packs/pack_runtime.h"

namespace velto_audio_mod {

inline constexpr uint32_t kMixBlockFrames = 1024;
inline constexpr uint64_t kTempoDriftFrames = 1200;

// Decodes one clip's bytes: MP3 through libmpg123 or raw float frames.
class ClipDecoder {
public:
    bool open(const Clip& clip, const SharedBytes& bytes);
    void close();
    bool seek(uint64_t frame);
    size_t read(float* out, size_t frames); // interleaved stereo
    // Raw float frames only: the next `frames` frames where they lie (the position moves past them),
    // or null when the clip is MP3 or fewer frames remain.
    const float* take_frames(size_t frames);
    bool is_open() const { return open_; }

private:
    Mp3Stream mp3_;
    const float* pcm_ = nullptr;
    uint64_t pcm_frames_ = 0;
    uint64_t pcm_position_ = 0;
    bool open_ = false;
};

struct Voice {
    std::shared_ptr<Clip> clip;
    SharedBytes data;
    ClipDecoder decoder;
    uint64_t position = 0;
    bool finished = false;
    std::shared_ptr<Clip> assigned;
    float fade_gain = 0.0f;

    void reset();
    // Starts on `clip` at `offset` frames past its start_frame (wrapped into its loop).
    bool start(const std::shared_ptr<Clip>& new_clip, uint64_t offset);
    // Fills `out` with up to `frames` frames from the voice's position, zeros after the last.
    void decode(float* out, uint32_t frames);
    // The next `frames` frames: where a raw float clip holds them in one run before its loop end or
    // end, else decoded into `scratch`.
    const float* next_frames(float* scratch, uint32_t frames);

private:
    // Decodes into `out` up to `frames` frames, following the loop; answers the frames written.
    uint32_t fill(float* out, uint32_t frames);
};

// The layer gains last solved for a player, kept while its masks and channel levels stay the same.
struct SolvedGains {
    std::array<uint32_t, kMaxLayers> masks{};
    size_t count = 0;
    std::array<uint8_t, kChannelCount> levels{};
    LayerGains gains{};
    bool valid = false;
};

struct MixerPlayer {
    std::array<Voice, kMaxLayers> voices;
    SolvedGains solved;
    int32_t last_sequence = -1;
    uint64_t last_generation = 0;
    uint64_t frames_played = 0;
    double beats = 0.0;
    bool beats_valid = false;
    float player_gain = 0.0f;

    // Where the player stands in `clip`, in frames past its start_frame.
    uint64_t position_offset(const Clip& clip) const;
};

class Mixer {
public:
    // Adds the replacements to `count` frames of interleaved float stereo at 48 kHz.
    void mix(float* output, uint32_t count, float main_volume, int32_t music_percent);
    const MixerPlayer& player(int index) const { return players_[index]; }

private:
    bool mix_player(int index, const PlayerState& state, const ActivePackList& snapshot, float* output,
                    uint32_t count, float volume_scale);

    std::array<MixerPlayer, kPlayerCount> players_;
    float block_[kMixBlockFrames * 2] = {};
};

// The program's one mixer, called by the audio output callback.
void mix_output(float* output, uint32_t count, float main_volume, int32_t music_percent);

} // namespace velto_audio_mod
