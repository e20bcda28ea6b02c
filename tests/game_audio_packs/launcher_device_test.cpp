// The launcher music in a process of its own on SDL's disk driver, which writes everything the device
// plays to one file of float stereo frames: a 44.1 kHz "pause.mp3" fades in over 5 ms, plays from its
// first frame to the loop end and then around the loop, as ffmpeg decodes it; a stop fades out over
// 0.12 s and returns within 2 s although the queue was full.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "game/launcher_music/launcher_music.h"
#include "game_audio_packs/fixtures.h"

namespace {

constexpr double kRate = 44100.0;
constexpr size_t kLoopStart = 22050;
constexpr size_t kLoopEnd = 66150;
// What is compared: the first 2.5 s (the fade-in, the way to the loop end and more than half the loop
// after it), found within the silence the device may begin with, and the 0.12 s fade-out of the stop.
constexpr size_t kChecked = 110250;
constexpr size_t kLeadingSilence = 4096;
constexpr size_t kFadeOut = static_cast<size_t>(kRate * 0.12);

// The music thread keeps only 50 ms queued. When a loaded machine holds it up for longer, the device
// runs dry and SDL plays silence until the next block comes; the music then goes on where it was. Those
// stretches of exact silence inside the music are taken out here (the music itself, a sweep, never
// holds both channels at exact zero for long). `gaps` counts them.
std::vector<float> without_underruns(const std::vector<float>& device, size_t& gaps) {
    constexpr size_t kShortest = 32; // frames
    const size_t frames = device.size() / 2;
    const auto silent = [&](size_t f) { return device[2 * f] == 0.0f && device[2 * f + 1] == 0.0f; };
    std::vector<float> kept;
    kept.reserve(device.size());
    gaps = 0;
    size_t f = 0;
    for (; f < frames && silent(f); f++) {
        kept.insert(kept.end(), {0.0f, 0.0f}); // the device may begin with silence: that stays
    }
    while (f < frames) {
        size_t end = f;
        while (end < frames && silent(end)) {
            end++;
        }
        if (end > f && end < frames && end - f >= kShortest) {
            gaps++;
        } else {
            kept.insert(kept.end(), device.begin() + 2 * f, device.begin() + 2 * std::max(end, f + 1));
        }
        f = std::max(end, f + 1);
    }
    return kept;
}

std::vector<float> device_frames(const std::filesystem::path& file, size_t& gaps) {
    const velto_audio_mod::Bytes bytes = audio_fixtures::read_bytes(file);
    std::vector<float> device(bytes.size() / sizeof(float));
    // The driver may have created the file and not written to it yet: no bytes, no copy.
    if (!device.empty())
        std::memcpy(device.data(), bytes.data(), device.size() * sizeof(float));
    return without_underruns(device, gaps);
}

// The frame of the file the music plays as its n-th frame.
size_t source_frame(size_t n) {
    return n < kLoopEnd ? n : kLoopStart + (n - kLoopEnd) % (kLoopEnd - kLoopStart);
}

TEST(LauncherMusicDevice, FadesInLoopsAndStops) {
    const std::filesystem::path folder = audio_fixtures::scratch("launcher_device");
    std::filesystem::create_directories(folder / "launcher_audio");
    const std::string mp3 = (folder / "launcher_audio" / "pause.mp3").string();
    // A rising sweep, so that every frame of the loop differs from the frames before it.
    ASSERT_EQ(audio_fixtures::run("cd '" + folder.string() +
                                  "' && sox -n -r 44100 -c 2 -b 16 pause.wav synth 2 sine 300-900 gain -3 && "
                                  "lame -S --cbr -b 192 pause.wav '" +
                                  mp3 + "'"),
              0);
    audio_fixtures::write_text(folder / "launcher_audio" / "loop.json",
                               R"({"start_frame": 22050, "end_frame": 66150})");
    const std::vector<float> source = audio_fixtures::ffmpeg_decode(mp3);
    ASSERT_EQ(source.size(), 2 * 88200u);

    const std::filesystem::path device_file = folder / "device.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
    ::unsetenv("VELTO_DISABLE_LAUNCHER_MUSIC");
    velto_launcher_music::set_launcher_music_folder(folder);
    velto_launcher_music::set_launcher_music_volume(1.0f, 1.0f);
    velto_launcher_music::start_launcher_music();
    // Until the device has played past the loop end and everything checked below (the driver writes at
    // the device's pace, and a loaded machine may hold the music back for a while).
    size_t gaps = 0;
    const auto played = [&] {
        std::error_code error;
        return std::filesystem::exists(device_file, error) ? device_frames(device_file, gaps).size() / 2 : 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (played() < kLeadingSilence + kChecked + 2 * kFadeOut &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto stop_started = std::chrono::steady_clock::now();
    velto_launcher_music::stop_launcher_music();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_started, std::chrono::seconds(2));

    const std::vector<float> device = device_frames(device_file, gaps);
    if (gaps > 0) {
        std::printf("the device ran dry %zu times (a loaded machine)\n", gaps);
    }
    const size_t frames = device.size() / 2;
    ASSERT_GT(frames, size_t{kLoopEnd + 22050}) << "the device got less than the loop end and half a second";

    // The expected output from `start` on, with the fade-in; the device may begin with silence.
    const float step_in = static_cast<float>(1.0 / (kRate * 0.005));
    const auto expected = [&](size_t n, int channel) {
        const float fade = std::min(1.0f, static_cast<float>(n + 1) * step_in);
        return source[2 * source_frame(n) + channel] * fade;
    };
    size_t start = 0;
    double best = 1e300;
    for (size_t offset = 0; offset <= kLeadingSilence && offset + 2000 < frames; offset++) {
        double error = 0.0;
        for (size_t n = 0; n < 2000; n++) {
            error += std::fabs(device[2 * (offset + n)] - expected(n, 0));
        }
        if (error < best) {
            best = error;
            start = offset;
        }
    }
    const size_t checked = kChecked;
    ASSERT_GT(frames, start + checked);
    double worst = 0.0;
    for (size_t n = 0; n < checked; n++) {
        for (int c = 0; c < 2; c++) {
            worst = std::max(worst, double{std::fabs(device[2 * (start + n) + c] - expected(n, c))});
        }
    }
    EXPECT_LE(worst, 2e-3) << "from frame " << start;

    // The stop: the music goes on, fading to nothing over 0.12 s, then silence.
    size_t last = frames;
    while (last > start && device[2 * (last - 1)] == 0.0f && device[2 * (last - 1) + 1] == 0.0f) {
        last--;
    }
    const size_t fade_frames = kFadeOut;
    ASSERT_GT(last, start + checked + fade_frames);
    const float step_out = static_cast<float>(1.0 / (kRate * 0.12));
    double fade_worst = 1e300;
    // The fade's first frame lies within a few frames of where it must be for the music to end at `last`.
    for (size_t first = last - start - fade_frames - 4; first <= last - start - fade_frames + 4; first++) {
        double w = 0.0;
        float fade = 1.0f;
        for (size_t n = first; n < last - start; n++) {
            fade = std::max(0.0f, fade - step_out);
            for (int c = 0; c < 2; c++) {
                const float want = source[2 * source_frame(n) + c] * fade;
                w = std::max(w, double{std::fabs(device[2 * (start + n) + c] - want)});
            }
        }
        fade_worst = std::min(fade_worst, w);
    }
    EXPECT_LE(fade_worst, 2e-3);
    velto_launcher_music::stop_launcher_music_at_exit();
}

} // namespace
