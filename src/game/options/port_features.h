// Options that switch the features the port adds to the game: object distance, distant detail, texture
// streaming (Graphics page) and expanded memory (General page).
//
// Expanded memory is decided once per process, after the pages are loaded, and holds until the program
// restarts; the options say so through restart hints. The longer object distances need it, and choosing one
// turns it on for the next start.
//
// Everything here runs on the thread that changes the pages, except the expanded-memory state and the
// distant-detail diagnostics switch, which the game hooks read on guest threads (atomics).
#pragma once

#include "config/config.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace velto_object_distance {
void add_config(recomp::config::Config& graphics);
} // namespace velto_object_distance

namespace velto_distant_detail {
void add_config(recomp::config::Config& graphics);
// VELTO_DIAG_DISTANT_DETAIL set with '1' as its first character; done once during static initialisation.
void init_diagnostics();
bool diagnostics_enabled();
} // namespace velto_distant_detail

namespace velto_texture_streaming {
using LevelSink = std::function<void(uint32_t level)>;
void add_config(recomp::config::Config& graphics, LevelSink sink);

// Work counters of the texture cache's streaming: 0 image loads, 1 requests, 2 swaps.
uint32_t count_texture_stream_event(uint32_t index);
// The count since the previous take (an exchange against 0).
uint64_t take_texture_stream_events(uint32_t index);
} // namespace velto_texture_streaming

namespace velto_memory {
using ConfigGetter = std::function<recomp::config::Config&()>;

// −1 undecided, then 0 (off) or 1 (in force) for the rest of the process.
extern std::atomic<int32_t> expanded_memory_state;

inline constexpr const char kBaseDescription[] =
    "Expands the game's memory for extended object distances. Takes effect only after restarting the game. "
    "This "
    "departs from the original hardware memory layout. Experimental.";

void add_config(recomp::config::Config& general, ConfigGetter general_getter);
void set_graphics_config_getter(ConfigGetter graphics_getter);
void apply_env_override();
void update_expanded_memory_text();
void ensure_expanded_memory_on();

// Forgets the getters and the decided state, so a test can run the start-up sequence again.
void reset_for_testing();
} // namespace velto_memory
