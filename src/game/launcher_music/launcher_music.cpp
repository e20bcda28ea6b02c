/*
 * Plays a looping MP3 on a background thread through an SDL audio queue. Starting and stopping go
 * through one shared slot whose mutex guards the thread handle, while volume and the stop request
 * reach the running thread as atomics. The thread decodes a block, ramps its gain towards the
 * current volume and queues it. On a stop request it fades to silence, lets the queue drain within
 * a deadline and closes the device. Stopping waits for the thread to end, and after the exit
 * handler has run no new thread starts.
 */
#include "game/launcher_music/launcher_music.h"

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "game/audio_packs/mp3_stream.h"
#include "ui/core/program.h"

namespace velto_launcher_music {

namespace {

constexpr uint32_t kBlockFrames = 1024;
constexpr double kFadeInSeconds = 0.005;
constexpr double kFadeOutSeconds = 0.12;
constexpr auto kStopDeadline = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(10);

std::atomic<float> volume{1.0f};
std::atomic<bool> stop_requested{false};

// The mutex guards all other fields. The music thread never takes it, which lets a stop hold the
// lock while joining.
struct ThreadSlot {
    std::mutex mutex;
    std::thread thread;
    bool closed = false; // the exit handler ran
    std::filesystem::path folder;
};

ThreadSlot& slot() {
    static ThreadSlot* s = new ThreadSlot(); // never destroyed: the exit handler may run late
    return *s;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A frame number of "loop.json": an integer as it is, a float truncated; negative values and floats
// not below 2^64 are no frame number.
std::optional<uint64_t> frame_number(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>();
    }
    if (value.is_number_integer()) {
        return std::nullopt; // negative
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Written as a negation so that NaN is rejected too. The upper bound keeps the cast
        // defined, and 12.9 becomes 12.
        if (!(d >= 0.0) || d >= 18446744073709551616.0) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(d);
    }
    return std::nullopt;
}

void music_thread(std::filesystem::path folder) {
    const std::filesystem::path path = folder / "launcher_audio" / "pause.mp3";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    velto_audio_mod::Mp3Stream stream;
    if (!stream.open(bytes.data(), bytes.size()) || stream.channels() != 2) {
        return;
    }
    const uint32_t rate = stream.sample_rate();
    const int64_t length = stream.scan_length();
    if (length <= 0) {
        return;
    }
    // A missing or unreadable "loop.json" loops the whole track. The check below then rejects an
    // empty, reversed or overlong range, and no music plays.
    const LoopPoints loop =
        read_loop_points(read_text(path.parent_path() / "loop.json"), static_cast<uint64_t>(length));
    if (loop.start >= loop.end || loop.end > static_cast<uint64_t>(length)) {
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return;
    }
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(rate);
    desired.format = AUDIO_F32SYS;
    desired.channels = 2;
    desired.samples = kBlockFrames;
    // Without a callback the device takes its samples from the queue. Allowing no format changes
    // makes SDL convert where needed, so the block layout and byte counts below hold on any
    // hardware.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_PauseAudioDevice(device, 0);

    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> deadline;
    uint64_t position = 0;
    float fade = 0.0f;
    std::vector<float> block(2 * kBlockFrames);
    // The limit is in bytes. A stereo float frame has 8 bytes, so 2/5 of the rate is 50 ms of
    // sound: at 44100 Hz, 17640 bytes or 2205 frames. A larger queue would delay volume changes
    // and the fade-out.
    const uint32_t queue_limit = (2 * rate) / 5;
    while (true) {
        // The deadline is set once, when the stop is first seen, so that a device that no longer
        // drains its queue cannot hold up the join for good.
        if (stop_requested.load() && !deadline) {
            deadline = clock::now() + kStopDeadline;
        }
        if (deadline && clock::now() >= *deadline) {
            break;
        }
        if (SDL_GetQueuedAudioSize(device) > queue_limit) {
            std::this_thread::sleep_for(kPoll);
            continue;
        }
        // Playback begins at frame 0, not at the loop start, so anything before the loop start is
        // heard once as an intro.
        if (position >= loop.end) {
            if (!stream.seek(loop.start)) {
                break;
            }
            position = loop.start;
        }
        // The read is cut at the loop end, so no frame beyond it is queued before the seek.
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(loop.end - position, kBlockFrames));
        const size_t frames = stream.read(block.data(), wanted);
        if (frames == 0) {
            break;
        }
        // Read once per block so that target and step belong to the same state.
        const bool stopping = stop_requested.load();
        const float target = stopping ? 0.0f : volume.load();
        // The gain change per frame for a full ramp from 0 to 1. At 44100 Hz a fade-out takes 5292
        // frames, a little over five blocks. Volume changes during playback use the short 5 ms
        // ramp, which avoids clicks.
        const float step = static_cast<float>(1.0 / (rate * (stopping ? kFadeOutSeconds : kFadeInSeconds)));
        for (size_t f = 0; f < frames; f++) {
            fade = fade < target ? std::min(target, fade + step) : std::max(target, fade - step);
            block[2 * f] *= fade;
            block[2 * f + 1] *= fade;
        }
        if (SDL_QueueAudio(device, block.data(), static_cast<uint32_t>(frames * 8)) != 0) {
            break;
        }
        position += frames;
        // The exact comparison works because the ramp is clamped to its target and so ends on 0
        // itself. The silent tail is then played out, since clearing the queue at once would cut
        // the fade short.
        if (stopping && fade == 0.0f) {
            if (!deadline) {
                deadline = clock::now() + kStopDeadline;
            }
            while (SDL_GetQueuedAudioSize(device) > 0 && clock::now() < *deadline) {
                std::this_thread::sleep_for(kPoll);
            }
            break;
        }
    }
    SDL_ClearQueuedAudio(device);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace

LoopPoints read_loop_points(const std::optional<std::string>& json_text, uint64_t total) {
    LoopPoints loop{0, total};
    if (!json_text) {
        return loop;
    }
    const nlohmann::json document = nlohmann::json::parse(*json_text, nullptr, false);
    if (!document.is_object()) {
        return loop;
    }
    const auto start = document.find("start_frame");
    const std::optional<uint64_t> start_value = start != document.end() ? frame_number(*start) : std::nullopt;
    // Without a valid start the end is ignored as well, and the whole track loops. A valid start
    // alone runs to the end of the track.
    if (!start_value) {
        return loop;
    }
    loop.start = *start_value;
    const auto end = document.find("end_frame");
    const std::optional<uint64_t> end_value = end != document.end() ? frame_number(*end) : std::nullopt;
    if (end_value) {
        loop.end = *end_value;
    }
    return loop;
}

// Only the first character counts: "1" and "yes" disable, while "0", "01" and an empty value do
// not.
bool is_disabled_by(const char* value) {
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

void start_launcher_music() {
    ThreadSlot& s = slot();
    std::lock_guard lock(s.mutex);
    // A thread that has returned by itself is still joinable, so a new start takes effect only
    // after a stop has joined it.
    if (s.closed || s.thread.joinable() || is_disabled_by(std::getenv("VELTO_DISABLE_LAUNCHER_MUSIC"))) {
        return;
    }
    // Cleared before the thread is created, or the new thread could see the old request and fade
    // out at once.
    stop_requested.store(false);
    std::filesystem::path folder = s.folder.empty() ? recompui::get_app_folder() : s.folder;
    s.thread = std::thread(music_thread, std::move(folder));
}

void stop_launcher_music() {
    ThreadSlot& s = slot();
    std::lock_guard lock(s.mutex);
    stop_requested.store(true);
    if (!s.thread.joinable()) {
        return;
    }
    // A thread cannot join itself.
    if (s.thread.get_id() == std::this_thread::get_id()) {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    // Joining under the lock keeps a concurrent start from clearing the stop request before the
    // old thread has seen it.
    s.thread.join();
    s.thread = std::thread();
}

void stop_launcher_music_at_exit() {
    {
        ThreadSlot& s = slot();
        std::lock_guard lock(s.mutex);
        // Set in its own scope because the stop below takes the same non-recursive mutex. A start
        // that slips in between finds the slot closed.
        s.closed = true;
    }
    stop_launcher_music();
}

void set_launcher_music_volume(float main, float music) {
    const float v = main * music;
    // NaN is handled separately because clamp would pass it through, and it would then spread into
    // the fade and the samples.
    volume.store(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
}

float launcher_music_volume() {
    return volume.load();
}

void set_launcher_music_folder(std::filesystem::path folder) {
    ThreadSlot& s = slot();
    std::lock_guard lock(s.mutex);
    // Takes effect at the next start, as a running thread has its own copy of the path.
    s.folder = std::move(folder);
}

} // namespace velto_launcher_music
