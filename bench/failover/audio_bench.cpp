// submit_audio_samples per 533-frame buffer (one frame of game audio at 32 kHz), at equal rates and
// from 32 kHz to the device's 48 kHz, on SDL's dummy driver.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "game/audio_output/audio_output.h"

namespace {

void submit_buffers(benchmark::State& state, uint32_t input_rate) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!velto_audio::open_audio_output(48000)) {
        state.SkipWithError("no audio device");
        return;
    }
    velto_audio::set_audio_input_rate(input_rate);
    std::vector<int16_t> samples(2 * 533);
    for (size_t i = 0; i < samples.size(); i++) {
        samples[i] = static_cast<int16_t>(i * 37);
    }
    for (auto _ : state) {
        velto_audio::submit_audio_samples(samples.data(), static_cast<uint32_t>(samples.size()));
        if (SDL_GetQueuedAudioSize(velto_audio::audio_device_id()) >
            4000u * 8) { // stay below the trim threshold
            state.PauseTiming();
            SDL_ClearQueuedAudio(velto_audio::audio_device_id());
            state.ResumeTiming();
        }
    }
    velto_audio::close_audio_output();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void BM_SubmitEqualRates(benchmark::State& state) {
    submit_buffers(state, 48000);
}
void BM_Submit32To48k(benchmark::State& state) {
    submit_buffers(state, 32000);
}

BENCHMARK(BM_SubmitEqualRates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Submit32To48k)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
