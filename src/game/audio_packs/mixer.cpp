/*
 * Adds the selected clips of each sequence player to an output buffer that already holds sound.
 * Mixer::mix takes one snapshot of packs and player states and passes them to mix_player, which
 * picks the entries, works out their gains and pulls frames through Voice and ClipDecoder. A
 * voice's own position must move in step with its decoder, while the player's frame and beat
 * counters say where the voices ought to be. Those counters advance only after the voices are
 * mixed, so all voices of a call start from the same point.
 */
#include "game/audio_packs/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velto_audio_mod {

namespace {

constexpr float kRampDivisor = 240.0f;
constexpr float kFadeFloor = 1e-6f;
constexpr float kHeadroom = 0.5f;
// One ramp step keeps 1 - 1/240 of the remaining gap, so this value has to change together with
// kRampDivisor.
constexpr double kRampPerFrame = 0.99583334;

// With a loop from 1000 to 5000, position 5000 becomes 1000 and 9300 becomes 1300. An end of 0
// means no loop; otherwise the start must lie below the end, or the modulo has no length to work
// with.
uint64_t wrap_into_loop(const Clip& clip, uint64_t position) {
    if (clip.loop_end_frame != 0 && position >= clip.loop_end_frame) {
        const uint64_t length = clip.loop_end_frame - clip.loop_start_frame;
        position = clip.loop_start_frame + (position - clip.loop_start_frame) % length;
    }
    return position;
}

float ramp(float gain, float target) {
    float next = gain + (target - gain) / kRampDivisor;
    // The steps shrink with the gap, so the fade is cut to exactly 0 once it is tiny, about 3300
    // frames after a gain of 1. mix_player compares with 0 to decide when a silent voice can be
    // released.
    if (target == 0.0f && next < kFadeFloor) {
        next = 0.0f;
    }
    return next;
}

} // namespace

// ---- decoder ----

bool ClipDecoder::open(const Clip& clip, const SharedBytes& bytes) {
    close();
    if (bytes == nullptr) {
        return false;
    }
    if (clip.encoding == ClipEncoding::FloatPcm) {
        // A non-null pcm_ is what sends seek and read down the raw path. It points into the
        // caller's bytes without owning them; Voice keeps them alive in `data`.
        pcm_ = reinterpret_cast<const float*>(bytes->data());
        pcm_frames_ = bytes->size() / (2 * sizeof(float));
        pcm_position_ = 0;
        open_ = true;
        return true;
    }
    // The mixing buffers hold two floats a frame, and Mp3Stream::read writes as many as the stream
    // has channels, so anything but stereo is refused.
    if (!mp3_.open(bytes->data(), bytes->size()) || mp3_.channels() != 2) {
        mp3_.close();
        return false;
    }
    if (clip.seek_points != nullptr) {
        mp3_.use_index(*clip.seek_points);
    }
    open_ = true;
    return true;
}

void ClipDecoder::close() {
    mp3_.close();
    pcm_ = nullptr;
    pcm_frames_ = 0;
    pcm_position_ = 0;
    open_ = false;
}

bool ClipDecoder::seek(uint64_t frame) {
    if (!open_) {
        return false;
    }
    if (pcm_ != nullptr) {
        // The end itself is a valid position, where read gives 0 frames. Refusing what lies beyond
        // keeps `pcm_frames_ - pcm_position_` from wrapping around.
        if (frame > pcm_frames_) {
            return false;
        }
        pcm_position_ = frame;
        return true;
    }
    return mp3_.seek(frame);
}

size_t ClipDecoder::read(float* out, size_t frames) {
    if (!open_) {
        return 0;
    }
    if (pcm_ != nullptr) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, pcm_frames_ - pcm_position_));
        std::memcpy(out, pcm_ + 2 * pcm_position_, n * 2 * sizeof(float));
        pcm_position_ += n;
        return n;
    }
    return mp3_.read(out, frames);
}

const float* ClipDecoder::take_frames(size_t frames) {
    // All or nothing: on null the position has not moved, so the caller can still read the same
    // frames by copying.
    if (!open_ || pcm_ == nullptr || pcm_frames_ - pcm_position_ < frames) {
        return nullptr;
    }
    const float* at = pcm_ + 2 * pcm_position_;
    pcm_position_ += frames;
    return at;
}

// ---- voices ----

void Voice::reset() {
    // The decoder reads from the bytes in `data`, so it closes before they are released.
    // `assigned` and `fade_gain` are left alone, because start() passes through here while
    // mix_player still relies on both.
    decoder.close();
    clip.reset();
    data.reset();
    position = 0;
    finished = false;
}

bool Voice::start(const std::shared_ptr<Clip>& new_clip, uint64_t offset) {
    reset();
    if (new_clip == nullptr) {
        return false;
    }
    SharedBytes bytes = new_clip->data.load();
    // On failure `clip` stays null, which makes mix_player try again on its next call, for
    // instance once the bytes have been loaded.
    if (bytes == nullptr || new_clip->index_state.load() != 1 || !decoder.open(*new_clip, bytes)) {
        decoder.close();
        return false;
    }
    clip = new_clip;
    data = std::move(bytes);
    position = wrap_into_loop(*clip, offset + clip->start_frame);
    // Starting past the end counts as success: `clip` is set and the voice is silent, so it is not
    // opened again on each call.
    if (position >= clip->end_frame) {
        finished = true;
        return true;
    }
    if (!decoder.seek(position)) {
        reset();
        return false;
    }
    return true;
}

void Voice::decode(float* out, uint32_t frames) {
    const uint32_t filled = fill(out, frames);
    std::memset(out + 2 * size_t{filled}, 0, sizeof(float) * 2 * (frames - filled));
}

uint32_t Voice::fill(float* out, uint32_t frames) {
    if (!decoder.is_open() || finished) {
        return 0;
    }
    uint32_t filled = 0;
    while (filled < frames) {
        uint64_t available = 0;
        // With a loop from 1000 to 5000 and the voice at 4900, a request for 1024 frames reads
        // 100, seeks to 1000 and reads the other 924. end_frame plays no part in a looping clip.
        if (clip->loop_end_frame != 0) {
            if (position >= clip->loop_end_frame) {
                if (!decoder.seek(clip->loop_start_frame)) {
                    finished = true;
                    return filled;
                }
                position = clip->loop_start_frame;
            }
            available = clip->loop_end_frame - position;
        } else {
            if (position >= clip->end_frame) {
                finished = true;
                return filled;
            }
            available = clip->end_frame - position;
        }
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(available, frames - filled));
        const size_t got = decoder.read(out + 2 * filled, wanted);
        position += got;
        filled += static_cast<uint32_t>(got);
        // A short read ends the voice even inside a loop; without this, a decoder that gives
        // nothing would keep the loop turning forever.
        if (got < wanted) {
            finished = true;
            return filled;
        }
    }
    return filled;
}

const float* Voice::next_frames(float* scratch, uint32_t frames) {
    if (decoder.is_open() && !finished) {
        const uint64_t limit = clip->loop_end_frame != 0 ? clip->loop_end_frame : clip->end_frame;
        // The first test keeps the unsigned subtraction from wrapping when the position is at or
        // past the limit. A run that crosses the limit goes through decode, which handles the loop
        // and the trailing zeros.
        if (position < limit && limit - position >= frames) {
            if (const float* at = decoder.take_frames(frames)) {
                position += frames;
                return at;
            }
        }
    }
    decode(scratch, frames);
    return scratch;
}

uint64_t MixerPlayer::position_offset(const Clip& clip) const {
    // Beats are turned into the clip's own time: 8 beats at a bpm of 120 are 4 seconds, so 4 *
    // kOutputRate frames, however long the game took to play them.
    if (clip.bpm > 0.0 && beats_valid) {
        const long long frames = std::llround(beats * 60.0 / clip.bpm * kOutputRate);
        return frames > 0 ? static_cast<uint64_t>(frames) : 0;
    }
    return frames_played;
}

// ---- mixing ----

bool Mixer::mix_player(int index, const PlayerState& state, const ActivePackList& snapshot, float* output,
                       uint32_t count, float volume_scale) {
    MixerPlayer& m = players_[index];
    ReplacementSelection selection;
    select_replacement(selection, snapshot, state.sequence, state.channel_word, state.tempo_bpm);

    const bool restarted = state.sequence != m.last_sequence || state.generation != m.last_generation;
    if (restarted) {
        for (Voice& voice : m.voices) {
            voice.reset();
            voice.assigned.reset();
            voice.fade_gain = 0.0f;
        }
        m.frames_played = 0;
        m.beats = 0.0;
        m.player_gain = 0.0f;
        m.beats_valid = false;
    }
    m.last_sequence = state.sequence;
    m.last_generation = state.generation;

    const float player_target =
        std::clamp(static_cast<float>(state.volume) / 32767.0f, 0.0f, 1.0f) * volume_scale * kHeadroom;

    LayerGains gains;
    // Entries without a mask keep this gain of 1 when the others get solved gains.
    gains.fill(1.0f);
    uint32_t masks[kMaxLayers];
    size_t mask_count = 0;
    for (size_t i = 0; i < selection.count; i++) {
        if (selection.entries[i]->native_channel_mask != 0) {
            masks[mask_count++] = selection.entries[i]->native_channel_mask;
        }
    }
    if (mask_count > 0) {
        if (state.info.channels_valid) {
            SolvedGains& cache = m.solved;
            // The solver runs again only when its input changes. The count is compared first, so
            // that std::equal looks at the part of the cached masks that was filled.
            if (!cache.valid || cache.count != mask_count || cache.levels != state.info.channel_levels ||
                !std::equal(masks, masks + mask_count, cache.masks.begin())) {
                std::copy(masks, masks + mask_count, cache.masks.begin());
                cache.count = mask_count;
                cache.levels = state.info.channel_levels;
                cache.gains = solve_layer_gains({masks, mask_count}, state.info.channel_levels);
                cache.valid = true;
            }
            const LayerGains& solved = cache.gains;
            // The solved gains follow the masks' order, which skips entries without a mask.
            size_t next = 0;
            // With masks 0, 3 and 12 the solver saw only 3 and 12: entry 0 keeps 1, entry 1 takes
            // solved[0] and entry 2 takes solved[1].
            for (size_t i = 0; i < selection.count; i++) {
                if (selection.entries[i]->native_channel_mask != 0) {
                    gains[i] = solved[next++];
                }
            }
        } else {
            // With no channel levels there is nothing to fit, so the primary entry plays alone and
            // the others go to 0, even those without a mask.
            for (size_t i = 0; i < selection.count; i++) {
                gains[i] = selection.entries[i] == selection.primary ? 1.0f : 0.0f;
            }
        }
    }

    bool mixed = false;
    // Runs over all voices, not just the selected entries, so that a voice whose entry has gone is
    // reset too.
    for (size_t i = 0; i < kMaxLayers; i++) {
        Voice& voice = m.voices[i];
        const Entry* entry = i < selection.count ? selection.entries[i] : nullptr;
        const float target = entry != nullptr ? gains[i] : 0.0f;
        const std::shared_ptr<Clip>* wanted = entry != nullptr ? &entry->clip : nullptr;
        // `assigned` remembers the clip this slot is meant for even while `clip` is null, as after
        // a failed start or a fade to silence; comparing with `clip` would take those for a
        // change.
        if ((wanted != nullptr ? *wanted : nullptr) != voice.assigned || restarted) {
            voice.reset();
            voice.assigned = wanted != nullptr ? *wanted : nullptr;
            // The voice begins at its layer gain; after a restart the fade-in comes from
            // player_gain alone.
            voice.fade_gain = target;
            if (wanted != nullptr && target > 0.0f) {
                voice.start(*wanted, m.position_offset(**wanted));
            }
        }
        if (entry == nullptr) {
            continue;
        }
        const Clip& clip = *entry->clip;
        // A layer that has faded out gives up its decoder. When its target rises again, the start
        // below puts it at the player's current position and the fade climbs from 0.
        if (target == 0.0f && voice.fade_gain == 0.0f) {
            if (voice.clip != nullptr) {
                voice.reset();
            }
            continue;
        }
        if (voice.clip == nullptr && !voice.start(entry->clip, m.position_offset(clip))) {
            continue;
        }
        if (clip.bpm > 0.0 && !voice.finished) {
            const uint64_t offset = m.position_offset(clip);
            const uint64_t expected = wrap_into_loop(clip, offset + clip.start_frame);
            const uint64_t drift =
                voice.position > expected ? voice.position - expected : expected - voice.position;
            // Small differences are left to run, since a restart reopens the decoder and makes the
            // sound jump; beyond the threshold the voice starts again where the beats say it
            // should be.
            if (drift > kTempoDriftFrames && !voice.start(entry->clip, offset)) {
                continue;
            }
        }

        const float clip_gain = voice.clip->gain;
        // Each voice steps its own copy of the player gain from the same starting value. The
        // member is updated once, after the loop; writing it here would make later voices ramp
        // ahead of earlier ones.
        float k = m.player_gain;
        float fade = voice.fade_gain;
        for (uint32_t done = 0; done < count;) {
            const uint32_t frames = std::min(count - done, kMixBlockFrames);
            const float* in = voice.next_frames(block_, frames);
            float* out = output + 2 * static_cast<size_t>(done);
            uint32_t f = 0;
            // While either gain still moves, each frame steps both ramps; once both stand still (a
            // step changes neither) the rest of the block takes one constant gain.
            for (; f < frames; f++) {
                const float next_fade = ramp(fade, target);
                const float next_k = k + (player_target - k) / kRampDivisor;
                if (next_fade == fade && next_k == k) {
                    break;
                }
                fade = next_fade;
                k = next_k;
                out[2 * f] += in[2 * f] * clip_gain * fade * k;
                out[2 * f + 1] += in[2 * f + 1] * clip_gain * fade * k;
            }
            const float steady = clip_gain * fade * k;
            // This `i` counts samples and hides the voice index of the outer loop.
            for (size_t i = 2 * f; i < 2 * size_t{frames}; i++) {
                out[i] += in[i] * steady;
            }
            done += frames;
        }
        voice.fade_gain = fade;
        mixed = true;
    }

    // Judged by the player's position, not by the voices, so a clip that could not start still
    // comes to its end. A single looping entry keeps the replacement going.
    if (state.sequence >= 0 && selection.count > 0) {
        bool finished = true;
        for (size_t i = 0; i < selection.count; i++) {
            const Clip& clip = *selection.entries[i]->clip;
            finished = finished && clip.loop_end_frame == 0 &&
                       clip.start_frame + m.position_offset(clip) >= clip.end_frame;
        }
        if (finished) {
            mark_replacement_finished(index, state.generation);
        }
    }

    // Does `count` ramp steps at once, also when no voice was mixed: from 0 towards 0.5, 240
    // frames lead to about 0.316.
    m.player_gain =
        static_cast<float>(player_target + (m.player_gain - player_target) *
                                               std::pow(kRampPerFrame, static_cast<double>(count)));

    if (state.sequence >= 0) {
        m.frames_played += count;
        double tempo = state.info.header_bpm;
        // Written as a negation so that NaN counts as no tempo as well. With the primary clip's
        // own bpm as the tempo, that clip simply advances in real time.
        if (!(tempo > 0.0) && selection.primary != nullptr) {
            tempo = selection.primary->clip->bpm;
        }
        if (tempo > 0.0) {
            m.beats += tempo * (static_cast<double>(count) / kOutputRate) / 60.0;
            m.beats_valid = true;
        }
    }
    return mixed;
}

void Mixer::mix(float* output, uint32_t count, float main_volume, int32_t music_percent) {
    const PackSnapshot snapshot = active_packs_snapshot();
    const PlayerStates states = copy_player_states();
    main_volume = std::clamp(main_volume, 0.0f, 1.0f);
    // NaN passes through std::clamp, as its comparisons are all false, and would otherwise spread
    // into the output.
    if (std::isnan(main_volume)) {
        main_volume = 0.0f;
    }
    music_percent = std::clamp(music_percent, 0, 100);
    const float volume_scale = static_cast<float>(music_percent) / 100.0f * main_volume;
    bool mixed = false;
    for (int p = 0; p < kPlayerCount; p++) {
        // The call stands left of `||` so that it runs for every player; the other way round, the
        // first mixed player would cut off the rest.
        mixed = mix_player(p, states[p], *snapshot, output, count, volume_scale) || mixed;
    }
    if (mixed) {
        for (size_t i = 0; i < 2 * static_cast<size_t>(count); i++) {
            output[i] = std::clamp(output[i], -1.0f, 1.0f);
        }
    }
}

void mix_output(float* output, uint32_t count, float main_volume, int32_t music_percent) {
    // Created on the first call and never deleted, so no destructor runs at exit while the audio
    // callback might still come in.
    static Mixer* mixer = new Mixer();
    mixer->mix(output, count, main_volume, music_percent);
}

} // namespace velto_audio_mod
