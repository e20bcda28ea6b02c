// Room launcher_music/ owns the launcher's looping music.
// It may include audio_packs/.
//
// The launcher's looping music: "launcher_audio/pause.mp3" in the application folder, played from its
// first frame to the loop end and then around the loop that "loop.json" beside it names, on a thread
// and an SDL audio device of its own. Volume changes glide (5 ms for full scale); stopping fades out
// over 0.12 s and lets the queue drain, never taking more than 2 s.
//
// Start (launcher frames) and stop (game start, process exit) may come from different threads: a mutex
// guards the thread object, and once the exit handler has stopped the music nothing starts it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velto_launcher_music {

struct LoopPoints {
    uint64_t start = 0;
    uint64_t end = 0;
};

// The loop a "loop.json" text gives for a file of `total` frames. Missing, unparsable or invalid keys
// fall back: end = total, start = what was read before the failure (else 0). A negative number or a
// float not below 2^64 is a failure.
LoopPoints read_loop_points(const std::optional<std::string>& json_text, uint64_t total);

// Whether VELTO_DISABLE_LAUNCHER_MUSIC (null: unset) turns the music off.
bool is_disabled_by(const char* value);

void start_launcher_music();
// Returns once the music thread has faded out and ended. From the music thread itself it throws the
// resource-deadlock error.
void stop_launcher_music();
// The exit handler's stop: afterwards `start_launcher_music` does nothing.
void stop_launcher_music_at_exit();
void set_launcher_music_volume(float main, float music);
float launcher_music_volume();

// Where the music file is looked for (default: the application folder); for tests.
void set_launcher_music_folder(std::filesystem::path folder);

} // namespace velto_launcher_music
