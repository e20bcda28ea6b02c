// The audio callbacks against SDL's disk driver: the written file holds exactly the float frames the
// conversion, the carried history and the latency trim should produce.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "game/audio_output/audio_output.h"
#include "tree_paths.h"

using namespace velto_audio;

namespace {

constexpr uint32_t kFrames = 533;

// A buffer as the game hands it: pairs (right, left) with values unique to `seed`.
std::vector<int16_t> game_buffer(int seed, uint32_t frames = kFrames) {
    std::vector<int16_t> values;
    for (uint32_t i = 0; i < frames; i++) {
        values.push_back(static_cast<int16_t>(seed * 1000 + static_cast<int>(i)));    // right
        values.push_back(static_cast<int16_t>(-(seed * 1000 + static_cast<int>(i)))); // left
    }
    return values;
}

// The frames `game_buffer` becomes on the device: (left, right) at 1/65536 scale.
std::vector<float> device_frames(const std::vector<int16_t>& values, uint32_t first, uint32_t count,
                                 uint32_t step = 1) {
    std::vector<float> out;
    for (uint32_t f = first; out.size() < 2 * count; f += step) {
        out.push_back(static_cast<float>(values[2 * f + 1]) / 65536.0f);
        out.push_back(static_cast<float>(values[2 * f]) / 65536.0f);
    }
    return out;
}

class AudioOutput : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velto-audio-XXXXXX";
        folder = mkdtemp(pattern);
        recording = folder / "out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
        setenv("VELTO_NO_GUI_DIALOG", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override {
        close_audio_output();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        std::filesystem::remove_all(folder);
    }

    void drain() {
        while (queued_bytes() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        close_audio_output();
    }
    static uint32_t queued_bytes() { return SDL_GetQueuedAudioSize(audio_device_id()); }
    static void pause(bool on) { SDL_PauseAudioDevice(audio_device_id(), on ? 1 : 0); }

    std::filesystem::path chunk(const std::string& name, const std::vector<float>& floats) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(floats.data()),
                   static_cast<std::streamsize>(floats.size() * 4));
        return path;
    }
    int compare(const std::vector<std::filesystem::path>& chunks) {
        std::string command = "python3 " + FIND_FRAMES + " ";
        command.append(recording.string());
        for (const auto& c : chunks) {
            command.append(" ").append(c.string());
        }
        return std::system(command.c_str());
    }

    std::filesystem::path folder;
    std::filesystem::path recording;
};

} // namespace

TEST_F(AudioOutput, FramesCarryHistoryAcrossBuffersInChannelOrder) {
    ASSERT_TRUE(open_audio_output(48000));
    EXPECT_EQ(audio_trim_count(), 4u);
    EXPECT_EQ(queued_audio_frames(), 0u);
    const std::vector<int16_t> a = game_buffer(1);
    const std::vector<int16_t> b = game_buffer(2);
    std::vector<int16_t> c = game_buffer(3);
    c.push_back(12345); // an odd count: the unpaired value is not read
    EXPECT_EQ(submit_audio_samples(a.data(), static_cast<uint32_t>(a.size())), 0);
    EXPECT_EQ(submit_audio_samples(b.data(), static_cast<uint32_t>(b.size())), 0);
    EXPECT_EQ(submit_audio_samples(c.data(), static_cast<uint32_t>(c.size())), 0);
    drain();
    // The first buffer sees eight zeros of history; each buffer's last two frames come out with the next.
    std::vector<float> expected(4, 0.0f);
    const std::vector<float> fa = device_frames(a, 0, kFrames);
    const std::vector<float> fb = device_frames(b, 0, kFrames);
    const std::vector<float> fc = device_frames(c, 0, kFrames - 2);
    expected.insert(expected.end(), fa.begin(), fa.end());
    expected.insert(expected.end(), fb.begin(), fb.end());
    expected.insert(expected.end(), fc.begin(), fc.end());
    EXPECT_EQ(compare({chunk("expected.raw", expected)}), 0);
    EXPECT_FLOAT_EQ(expected[4], -1000.0f / 65536.0f); // left first
    EXPECT_FLOAT_EQ(expected[5], 1000.0f / 65536.0f);
}

// The Sound page's main volume scales every sample of the buffers handed over after it changed.
TEST_F(AudioOutput, MainVolumeScalesTheSamples) {
    static double volume = 50.0;
    set_main_volume_source([] { return volume; });
    ASSERT_TRUE(open_audio_output(48000));
    const std::vector<int16_t> a = game_buffer(1);
    EXPECT_EQ(submit_audio_samples(a.data(), static_cast<uint32_t>(a.size())), 0);
    volume = 0.0;
    EXPECT_EQ(submit_audio_samples(a.data(), static_cast<uint32_t>(a.size())), 0);
    drain();
    set_main_volume_source(nullptr);
    std::vector<float> expected(4, 0.0f);
    for (float f : device_frames(a, 0, kFrames)) {
        expected.push_back(f * 0.5f);
    }
    // The last two frames of the first buffer, carried into the silent one, were scaled when written.
    expected.insert(expected.end(), 2 * (kFrames - 2), 0.0f);
    EXPECT_EQ(compare({chunk("expected.raw", expected)}), 0);
}

TEST_F(AudioOutput, LatencyTrimKeepsEveryFourthFrameAtTwoTenths) {
    ASSERT_TRUE(open_audio_output(48000));
    pause(true);
    const std::vector<int16_t> filler = game_buffer(4);
    // Ten whole buffers fill 0.11 s; from then on each adds half (266 frames), until 27 buffers hold
    // 9852 frames, 0.205 s.
    uint32_t last_growth = 0;
    for (int i = 0; i < 27; i++) {
        const uint32_t before = queued_bytes();
        submit_audio_samples(filler.data(), static_cast<uint32_t>(filler.size()));
        last_growth = queued_bytes() - before;
    }
    EXPECT_EQ(last_growth, 266u * 8); // halved, and cut to whole frames
    const std::vector<int16_t> marked = game_buffer(9);
    const uint32_t before = queued_bytes();
    submit_audio_samples(marked.data(), static_cast<uint32_t>(marked.size()));
    EXPECT_EQ(queued_bytes() - before, 133u * 8);
    pause(false);
    drain();
    // The slice starts with the filler's last two frames, then the marked frames 0, 1, 2, ...; every
    // fourth slice frame is kept: slice frames 4, 8, ... are marked frames 2, 6, 10, ...
    std::vector<float> expected = device_frames(marked, 2, 100, 4);
    EXPECT_EQ(compare({chunk("trimmed.raw", expected)}), 0);
}

TEST_F(AudioOutput, RateChangesAndZeroRate) {
    ASSERT_TRUE(open_audio_output(48000));
    set_audio_input_rate(32000);
    EXPECT_EQ(audio_trim_count(), 6u);
    set_audio_input_rate(0); // ignored: no division by zero, the rate stays
    EXPECT_EQ(audio_input_rate(), 32000u);
    EXPECT_EQ(audio_trim_count(), 6u);
    pause(true);
    const std::vector<int16_t> a = game_buffer(1);
    submit_audio_samples(a.data(), static_cast<uint32_t>(a.size()));
    // 533 frames at 32 kHz become about 800 at 48 kHz.
    const uint32_t frames = queued_bytes() / 8;
    EXPECT_GT(frames, 780u);
    EXPECT_LT(frames, 820u);
}

TEST(AudioOutputWithoutDevice, RunsSilently) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    setenv("VELTO_NO_GUI_DIALOG", "1", 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open_audio_output(48000));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No audio device could be found."),
              std::string::npos);
    const std::vector<int16_t> a = game_buffer(1);
    EXPECT_LT(submit_audio_samples(a.data(), static_cast<uint32_t>(a.size())), 0);
    EXPECT_EQ(queued_audio_frames(), 0u);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
