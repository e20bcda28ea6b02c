// Room audio_output/ owns the host's sound output.
// It may include diagnostics/.
//
// The host's sound output: one SDL device in queued mode, 32-bit float stereo at 48 kHz, SDL's rate
// converter from the game's rate, the main volume, four frames of history carried across buffers so
// the converter sees continuous input, and a latency trim that drops frames when too much is queued.
//
// The game hands 16-bit stereo pairs whose first value is the right channel (the console memory's
// 16-bit lanes swap them); each becomes a float at 1/65536 scale, so full scale is +-0.5.
#pragma once

#include <cstdint>
#include <string>

namespace velto_audio {

// Opens the default playback device at `rate`. Without a device it shows why through `show_error` (the
// program's error box; without one the text goes to stderr) and answers false; the game then runs
// silently.
using ErrorBox = void (*)(const std::string& text);
bool open_audio_output(uint32_t rate, ErrorBox show_error = nullptr);
// Releases the device (the program never does; tests do).
void close_audio_output();

// The runtime's three audio callbacks. `count` is the number of 16-bit values; an odd count uses the
// values of whole pairs only. A rate of 0 is ignored.
int submit_audio_samples(const int16_t* samples, uint32_t count);
uint32_t queued_audio_frames();
void set_audio_input_rate(uint32_t rate);

// The main volume in percent (default 100), read on every buffer; the program installs the Sound page's.
void set_main_volume_source(double (*volume_percent)());
double main_volume_percent();

// Audio packs, called on the output slice of every buffer (frames of float stereo) before the latency
// trim, so the offline render's capture sees every frame. The capture comes after the pack mix when it
// records the mix (`is_test_render_mod`), else before it; a capture that answers true silences the
// block right away.
struct AudioPackHooks {
    void (*mix_output)(float* frames, uint32_t count, float main_volume, int32_t music_percent) = nullptr;
    bool (*write_test_render_frames)(const float* frames, uint32_t count) = nullptr;
    bool (*is_test_render_mod)() = nullptr;
    int32_t (*music_percent)() = nullptr;
};
void set_audio_pack_hooks(AudioPackHooks hooks);

// For tests and the benchmark: the trim count and the input rate now in effect.
uint32_t audio_trim_count();
uint32_t audio_input_rate();
uint32_t audio_device_id(); // 0 without a device

} // namespace velto_audio
