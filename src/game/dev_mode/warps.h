// Saved warp positions ("dev_warps.json"), the map names that label them, and the teleport exchange
// between the menus and the game: the game side publishes player 1's position every frame and carries
// out a requested teleport in two steps (change the map, then place the player once the new map has
// settled for 2 s).
//
// Threads: request_teleport and current_position run on the menus' thread, exchange_teleport_state on
// the game thread once a frame, teleport_pending on the game thread. They meet under one warp mutex,
// held only for a copy or one state step. The file functions touch no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto_warps {

struct WarpPosition {
    int16_t map = 0;
    int16_t entrance = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
};

struct WarpEntry {
    std::string name;
    WarpPosition position;
};

// An element of "positions" the reader could not use, kept as it was and written back before the
// entry that followed it (`before` counts the usable entries ahead of it).
struct KeptElement {
    size_t before = 0;
    nlohmann::json value;
};

struct WarpFile {
    std::vector<WarpEntry> entries;
    std::vector<KeptElement> kept;
    std::string error; // "dev_warps.json: <message>" when the file exists but is broken
};

struct PlayerObservation {
    uint8_t in_gameplay = 0;
    uint8_t busy = 0;
    uint32_t player = 0;
    WarpPosition location;
};

enum class TeleportPhase : int32_t { Idle = 0, Requested = 1, Travelling = 2 };
enum class TeleportResult : int32_t { None = 0, Started = 1, Arrived = 2, TimedOut = 3 };

struct Teleport {
    TeleportPhase phase = TeleportPhase::Idle;
    WarpPosition target;
    double request_time = 0.0;
    double last_seen = 0.0;
    uint32_t start_player = 0;
    uint8_t seen_clear = 0;
    uint8_t seen_change = 0;
    uint8_t holding = 0;
    double hold_start = 0.0;
};

inline constexpr double kTeleportTimeout = 30.0;
inline constexpr double kObservationBreak = 0.15;
inline constexpr double kArrivalHold = 2.0;
inline constexpr double kPositionExpiry = 1.5;

// The monotonic clock of the exchange, in seconds.
double now_seconds();

void request_teleport(const WarpPosition& target);
std::optional<WarpPosition> current_position();
bool teleport_pending();
// A location with a coordinate that is not finite is not published.
TeleportResult exchange_teleport_state(const PlayerObservation& observation, double now,
                                       WarpPosition& target_out);
// One step of the teleport state machine; exchange_teleport_state runs it under the warp mutex.
TeleportResult step_teleport(Teleport& teleport, const PlayerObservation& observation, double now);
// Back to no teleport and nothing published (tests and a game restart).
void reset_teleport_state();

WarpFile parse_warp_file(std::string_view text);
std::vector<WarpEntry> parse_warps(std::string_view text);
// Empty when the list cannot be serialised (a name that is not valid UTF-8).
std::string warps_to_json(const std::vector<WarpEntry>& list, const std::vector<KeptElement>& kept = {});

std::filesystem::path warps_path();
WarpFile load_warp_file(const std::filesystem::path& path);
std::vector<WarpEntry> load_warps(const std::filesystem::path& path);
bool save_warps(const std::filesystem::path& path, const std::vector<WarpEntry>& list,
                const std::vector<KeptElement>& kept = {});

struct MapName {
    int16_t id;
    const char* name;
};
const char* map_name(int16_t id);
std::string map_label(int16_t id);

} // namespace velto_warps
