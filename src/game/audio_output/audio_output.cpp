/*
 * Converts the game's 16-bit stereo blocks to float at the device rate and queues them on one SDL
 * device. A block passes through submit_audio_samples in a fixed order: saved history in front,
 * channel swap and volume, rate conversion, cutting of both ends, audio pack hooks, then frame
 * dropping if the queue is long. Opening the device or changing the input rate rebuilds the
 * converter these steps share through state. The volume source and pack hooks are optional, with
 * defaults when absent.
 */
#include "game/audio_output/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/diagnostics/switchboard.h"

namespace velto_audio {

namespace {

constexpr size_t kHistoryFloats = 8; // four stereo frames
constexpr uint32_t kMaxTrimShift = 31;

struct AudioOutputState {
    SDL_AudioDeviceID device = 0;
    uint32_t output_rate = 48000;
    uint32_t input_rate = 48000;
    SDL_AudioCVT converter{};
    uint32_t trim_count = 0;
    float history[kHistoryFloats] = {};
    std::vector<float> buffer;
};

AudioOutputState state;
double (*main_volume)() = nullptr;
AudioPackHooks pack_hooks;

void build_converter() {
    if (SDL_BuildAudioCVT(&state.converter, AUDIO_F32, 2, static_cast<int>(state.input_rate), AUDIO_F32, 2,
                          static_cast<int>(state.output_rate)) < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error creating SDL audio converter");
    }
    // Counted in floats and cut from each end of a converted block. From 24000 to 48000 Hz it is
    // 8, so 16 floats go in total: the 8 frames that the four history frames become at double
    // rate.
    state.trim_count = state.output_rate * 4 / state.input_rate;
}

void apply_audio_packs(float* frames, uint32_t count, float main_scale) {
    const AudioPackHooks& h = pack_hooks;
    // A whole percent, unlike main_scale, where 1.0 stands for 100 percent.
    const int32_t music = h.music_percent != nullptr ? h.music_percent() : 100;
    const auto capture = [&] {
        if (h.write_test_render_frames != nullptr && h.write_test_render_frames(frames, count)) {
            std::memset(frames, 0, sizeof(float) * 2 * count);
        }
    };
    const auto mix = [&] {
        if (h.mix_output != nullptr) {
            h.mix_output(frames, count, main_scale, music);
        }
    };
    // The order decides what silencing covers: capturing last also silences the pack's mix,
    // capturing first leaves the mix audible.
    if (h.is_test_render_mod != nullptr && h.is_test_render_mod()) {
        mix();
        capture();
    } else {
        capture();
        mix();
    }
}

} // namespace

bool open_audio_output(uint32_t rate, ErrorBox show_error) {
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(rate);
    desired.format = AUDIO_F32LSB;
    desired.channels = 2;
    desired.samples = 256;
    // The null callback selects queue mode. Allowing no format changes makes SDL convert for the
    // hardware itself, so the queue holds 8-byte stereo frames as the arithmetic below assumes.
    state.device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (state.device == 0) {
        const std::string text =
            std::string("No audio device could be found. Please make sure an audio device is "
                        "available.\nError opening audio device: ") +
            SDL_GetError();
        if (show_error != nullptr) {
            show_error(text);
        } else {
            std::fprintf(stderr, "[velto] %s\n", text.c_str());
        }
        return false;
    }
    // SDL opens a device paused; without this call the queue would never drain.
    SDL_PauseAudioDevice(state.device, 0);
    state.output_rate = rate;
    build_converter();
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "[velto] audio: device %u, driver %s, %u Hz\n", state.device, driver ? driver : "?",
                 rate);
    // The default device has no name of its own.
    velto_diag::diag_set_audio_device(state.device, driver != nullptr ? driver : "?", "(default)");
    return true;
}

void close_audio_output() {
    if (state.device != 0) {
        SDL_CloseAudioDevice(state.device);
    }
    // Also forgets rates, history and buffer. The volume source and pack hooks lie outside state
    // and stay installed.
    state = AudioOutputState{};
}

void set_audio_input_rate(uint32_t rate) {
    if (rate == 0) {
        return; // a rate of 0 would divide by zero; the previous rate stays
    }
    state.input_rate = rate;
    build_converter();
}

int submit_audio_samples(const int16_t* samples, uint32_t count) {
    count &= ~1u; // whole stereo pairs only
    if (state.trim_count == 0) {
        state.trim_count = state.output_rate * 4 / state.input_rate;
    }
    // SDL converts in place and may need len_mult times the input size, so the buffer is sized for
    // that. It grows when needed and is kept for later calls.
    const size_t multiplier = static_cast<size_t>(std::max(state.converter.len_mult, 1));
    const size_t needed = std::max<size_t>((count + kHistoryFloats) * multiplier, count + kHistoryFloats);
    if (state.buffer.size() < needed) {
        state.buffer.resize(needed, 0.0f);
    }
    float* buffer = state.buffer.data();
    std::memcpy(buffer, state.history, sizeof state.history);
    const float volume = static_cast<float>((main_volume != nullptr ? main_volume() : 100.0) / 100.0);
    constexpr float kScale = 1.0f / 65536.0f;
    for (uint32_t i = 0; i < count; i += 2) {
        buffer[kHistoryFloats + i] = static_cast<float>(samples[i + 1]) * kScale * volume;
        buffer[kHistoryFloats + i + 1] = static_cast<float>(samples[i]) * kScale * volume;
    }
    // Saves the last four frames before the conversion overwrites them. Because the old history
    // sits in front, this also works for short blocks: a count of 4 keeps two old frames and two
    // new ones.
    std::memcpy(state.history, buffer + count, sizeof state.history);

    state.converter.buf = reinterpret_cast<Uint8*>(buffer);
    state.converter.len = static_cast<int>((count + kHistoryFloats) * sizeof(float));
    if (SDL_ConvertAudio(&state.converter) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error using SDL audio converter");
    }
    const uint64_t queued_bytes = state.device != 0 ? SDL_GetQueuedAudioSize(state.device) : 0;
    // A frame is 8 bytes, so 76800 queued bytes at 48000 Hz are 9600 frames or 200000 us. That
    // gives a shift of 2 below, which keeps one frame in four.
    const uint64_t queued_us = queued_bytes / 8 * 1000000 / state.output_rate;

    float* slice = buffer + state.trim_count;
    // Signed, so a block shorter than the two cuts yields 0 bytes instead of wrapping to a huge
    // length.
    const int64_t length =
        static_cast<int64_t>(state.converter.len_cvt) - 8 * static_cast<int64_t>(state.trim_count);
    uint32_t bytes = length > 0 ? static_cast<uint32_t>(length) : 0;
    apply_audio_packs(slice, bytes / 8, volume);
    // Whole tenths of a second queued halve the output that many times, keeping every 2^k-th frame.
    const uint32_t shift = static_cast<uint32_t>(std::min<uint64_t>(queued_us / 100000, kMaxTrimShift));
    if (shift > 0) {
        bytes = (bytes >> shift) & ~7u; // whole frames only, or the channels would swap from here on
        if (bytes >= 8) {
            // Reads at or ahead of the place it writes, so going forward never overwrites a frame
            // still to be read.
            for (uint32_t j = 0; j < bytes / 8; j++) {
                slice[2 * j] = slice[2 * (static_cast<size_t>(j) << shift)];
                slice[2 * j + 1] = slice[2 * (static_cast<size_t>(j) << shift) + 1];
            }
        }
    }
    return SDL_QueueAudio(state.device, slice, bytes);
}

uint32_t queued_audio_frames() {
    const uint64_t bytes = state.device != 0 ? SDL_GetQueuedAudioSize(state.device) : 0;
    // Restates the queued bytes at the input rate, then takes off one sixtieth of a second and
    // divides by 8 for frames. With 16000 bytes queued and both rates 48000: 16000 - 8 * 800 =
    // 9600, so 1200 frames. A shorter queue reports 0.
    const uint64_t v = (bytes * state.input_rate * 2 / state.output_rate) / 2;
    const float f = static_cast<float>(state.input_rate / 60);
    if (static_cast<float>(v) > 8 * f) {
        return static_cast<uint32_t>(std::trunc(static_cast<float>(v) - 8 * f)) >> 3;
    }
    return 0;
}

void set_main_volume_source(double (*volume_percent)()) {
    main_volume = volume_percent;
}

double main_volume_percent() {
    return main_volume != nullptr ? main_volume() : 100.0;
}

void set_audio_pack_hooks(AudioPackHooks hooks) {
    pack_hooks = hooks;
}

uint32_t audio_trim_count() {
    return state.trim_count;
}

uint32_t audio_device_id() {
    return state.device;
}

uint32_t audio_input_rate() {
    return state.input_rate;
}

} // namespace velto_audio
