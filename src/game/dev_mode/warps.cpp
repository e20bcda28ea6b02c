/*
 * Holds one teleport and the last published player position behind a mutex, and turns the saved
 * warp list into JSON and back. request_teleport arms the teleport, and each
 * exchange_teleport_state call then moves it one step through Requested and Travelling until it
 * arrives or times out, both of which lead back to Idle. Parsing sorts the elements of a file into
 * usable entries and kept leftovers with their place, and saving merges the two lists again. The
 * parsing and file functions work on their arguments alone and need no lock.
 */
#include "game/dev_mode/warps.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "game/dev_mode/dev_file.h"
#include "platform/clock.h"
#include "runtime/app_folder.h"

namespace velto_warps {

namespace {

constexpr const char* kTag = "[velto-warp]";

// Guards the three variables below. It is not recursive and step_teleport does not take it, so a
// caller that steps the shared teleport must already hold it.
std::mutex warp_mutex;
Teleport teleport;
std::optional<WarpPosition> last_position;
double last_publish_time = 0.0;

// The game's map names behind their area codes; ids without a row are labelled "Map N".
constexpr MapName map_names[] = {
    {160, "NULL"},         {161, "CS Intro"}, {344, "GAME Select"}, {413, "CS Character Parade"},
    {424, "JRL Atlantis"},
};

bool finite(const WarpPosition& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.yaw);
}

// Takes whole numbers only: 3.0 is stored as a float and gives nullopt. The JSON library calls
// unsigned values integers too, so the first branch excludes them and leaves them to the second.
std::optional<int16_t> as_int16(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const int64_t v = value.get<int64_t>();
        if (v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max()) {
            return static_cast<int16_t>(v);
        }
    } else if (value.is_number_unsigned()) {
        // Read as unsigned because a value above the int64_t maximum could turn negative in a
        // signed read and pass for a small number.
        const uint64_t v = value.get<uint64_t>();
        if (v <= static_cast<uint64_t>(std::numeric_limits<int16_t>::max())) {
            return static_cast<int16_t>(v);
        }
    }
    return std::nullopt;
}

std::optional<float> as_float(const nlohmann::json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const float f = static_cast<float>(value.get<double>());
    // Checked after the narrowing, so a double that is finite but turns infinite as a float, such
    // as 1e300, is refused as well.
    return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
}

// Why an element of "positions" cannot be read; empty when it can (then `entry` holds it).
std::string read_element(const nlohmann::json& element, WarpEntry& entry) {
    if (!element.is_object()) {
        return "is not an object";
    }
    const auto map = element.find("map");
    // The map is the one required key. This test also accepts integers of the wrong size, so that
    // 1.5 and 40000 get different messages.
    if (map == element.end() || !map->is_number_integer()) {
        return "has no integer \"map\"";
    }
    const std::optional<int16_t> map_id = as_int16(*map);
    if (!map_id) {
        return "has a \"map\" outside -32768..32767";
    }
    entry.position.map = *map_id;
    if (const auto name = element.find("name"); name != element.end()) {
        if (!name->is_string()) {
            return "has a \"name\" that is not text";
        }
        entry.name = name->get<std::string>();
    }
    if (const auto entrance = element.find("entrance"); entrance != element.end()) {
        const std::optional<int16_t> value = as_int16(*entrance);
        if (!value) {
            return "has an \"entrance\" that is not an integer in -32768..32767";
        }
        entry.position.entrance = *value;
    }
    // Pairs each key with the field it fills. A missing key leaves the field at 0, and a failure
    // halfway leaves the entry partly filled, so the caller must drop it.
    const std::pair<const char*, float*> coordinates[] = {{"x", &entry.position.x},
                                                          {"y", &entry.position.y},
                                                          {"z", &entry.position.z},
                                                          {"yaw", &entry.position.yaw}};
    for (const auto& [key, field] : coordinates) {
        if (const auto it = element.find(key); it != element.end()) {
            const std::optional<float> value = as_float(*it);
            if (!value) {
                return std::string("has an \"") + key + "\" that is not a number";
            }
            *field = *value;
        }
    }
    return {};
}

nlohmann::json entry_json(const WarpEntry& entry) {
    const WarpPosition& p = entry.position;
    return {{"name", entry.name},
            {"map", p.map},
            {"entrance", p.entrance},
            {"x", static_cast<double>(p.x)},
            {"y", static_cast<double>(p.y)},
            {"z", static_cast<double>(p.z)},
            {"yaw", static_cast<double>(p.yaw)}};
}

} // namespace

double now_seconds() {
    return static_cast<double>(platform::monotonic_ns()) / 1e9;
}

// Replaces a teleport that is still pending, including its timeout. hold_start needs no reset:
// with holding at 0 it is set again before it is read.
void request_teleport(const WarpPosition& target) {
    const double now = now_seconds();
    std::lock_guard lock(warp_mutex);
    teleport.target = target;
    teleport.phase = TeleportPhase::Requested;
    teleport.request_time = now;
    teleport.last_seen = now;
    teleport.start_player = 0;
    teleport.seen_clear = 0;
    teleport.seen_change = 0;
    teleport.holding = 0;
}

std::optional<WarpPosition> current_position() {
    const double now = now_seconds();
    std::lock_guard lock(warp_mutex);
    // A position published at 10.0 s is still returned at 11.5 s and no longer at 11.6 s, so a
    // position from before a loading screen does not linger. Before the first publish
    // last_position is empty anyway.
    if (now - last_publish_time > kPositionExpiry) {
        return std::nullopt;
    }
    return last_position;
}

bool teleport_pending() {
    std::lock_guard lock(warp_mutex);
    return teleport.phase != TeleportPhase::Idle;
}

TeleportResult exchange_teleport_state(const PlayerObservation& observation, double now,
                                       WarpPosition& target_out) {
    std::lock_guard lock(warp_mutex);
    // An observation that fails this test leaves the older position in place to expire by its age.
    if (observation.in_gameplay == 1 && observation.player != 0 && finite(observation.location)) {
        last_position = observation.location;
        last_publish_time = now;
    }
    const TeleportResult result = step_teleport(teleport, observation, now);
    // Copied under the same lock as the step, so the target belongs to the result even if a new
    // request comes in right after. Going back to Idle does not clear the target.
    target_out = teleport.target;
    return result;
}

TeleportResult step_teleport(Teleport& t, const PlayerObservation& obs, double now) {
    if (t.phase == TeleportPhase::Idle) {
        return TeleportResult::None;
    }
    // Counted from the request and tested before the phases, so it ends a request that never found
    // a player as well as a journey that never settled.
    if (now - t.request_time > kTeleportTimeout) {
        t.phase = TeleportPhase::Idle;
        return TeleportResult::TimedOut;
    }
    const bool valid = obs.player != 0 && obs.in_gameplay;
    const bool on_target = obs.location.map == t.target.map;
    if (t.phase == TeleportPhase::Requested) {
        if (!valid) {
            return TeleportResult::None;
        }
        // Already on the wanted map: no map change has to be seen and no hold time applies.
        if (on_target) {
            t.phase = TeleportPhase::Idle;
            return TeleportResult::Arrived;
        }
        t.phase = TeleportPhase::Travelling;
        t.start_player = obs.player;
        t.last_seen = now;
        t.seen_clear = 0;
        t.seen_change = 0;
        t.holding = 0;
        return TeleportResult::Started;
    }
    if (t.phase != TeleportPhase::Travelling) {
        return TeleportResult::None;
    }
    // Compared before last_seen is updated, or the gap would always be 0. Steps 0.02 s apart are
    // continuous; a gap of 0.2 s, another player value or a step out of gameplay is a break.
    const bool continuous =
        obs.player == t.start_player && obs.in_gameplay && now - t.last_seen <= kObservationBreak;
    t.last_seen = now;
    if (obs.busy != 1) {
        t.seen_clear = 1;
    }
    // A break counts only once a step that was not busy has been seen, which may be this same
    // step. Both flags stay set for the rest of the journey.
    if (!continuous && t.seen_clear) {
        t.seen_change = 1;
    }
    if (valid && t.seen_change && on_target) {
        if (!t.holding) {
            t.holding = 1;
            t.hold_start = now;
        }
        // With hold_start at 12.0 the first step at 14.0 or later arrives. A step in between that
        // is invalid or off the target map clears holding below, and the two seconds start over.
        if (now - t.hold_start >= kArrivalHold) {
            t.phase = TeleportPhase::Idle;
            return TeleportResult::Arrived;
        }
        return TeleportResult::None;
    }
    t.holding = 0;
    return TeleportResult::None;
}

void reset_teleport_state() {
    std::lock_guard lock(warp_mutex);
    teleport = Teleport{};
    last_position.reset();
    last_publish_time = 0.0;
}

WarpFile parse_warp_file(std::string_view text) {
    WarpFile file;
    std::string message;
    const std::optional<nlohmann::json> root = velto_dev_files::parse_json(text, message);
    if (!root) {
        file.error = message;
        return file;
    }
    // The order of the tests matters: positions is dereferenced only when the root is an object
    // that has the key.
    const auto positions = root->is_object() ? root->find("positions") : root->end();
    if (!root->is_object() || positions == root->end() || !positions->is_array()) {
        file.error = "the file holds no \"positions\" array";
        return file;
    }
    size_t index = 0;
    for (const nlohmann::json& element : *positions) {
        WarpEntry entry;
        const std::string why = read_element(element, entry);
        if (why.empty()) {
            file.entries.push_back(std::move(entry));
        } else {
            // The place is the number of usable entries so far: for good, bad, good it is 1. Only
            // the first problem is reported, but each unusable element is kept.
            file.kept.push_back({file.entries.size(), element});
            if (file.error.empty()) {
                file.error = "position " + std::to_string(index + 1) + " " + why + "; kept as it is";
            }
        }
        index++;
    }
    return file;
}

std::vector<WarpEntry> parse_warps(std::string_view text) {
    return parse_warp_file(text).entries;
}

// Merges both lists in one pass and relies on kept being ordered by its before counts, as
// parse_warp_file produces it.
std::string warps_to_json(const std::vector<WarpEntry>& list, const std::vector<KeptElement>& kept) {
    nlohmann::json positions = nlohmann::json::array();
    size_t next_kept = 0;
    // Runs one step past the last entry to write what was kept behind it. That step takes all the
    // rest, even with a count above the list size after entries were deleted.
    for (size_t i = 0; i <= list.size(); i++) {
        while (next_kept < kept.size() && (kept[next_kept].before <= i || i == list.size())) {
            positions.push_back(kept[next_kept++].value);
        }
        if (i < list.size()) {
            positions.push_back(entry_json(list[i]));
        }
    }
    const nlohmann::json root = {{"version", 1}, {"positions", std::move(positions)}};
    std::string error;
    return velto_dev_files::serialise(root, error).value_or(std::string());
}

std::filesystem::path warps_path() {
    return recomp::get_app_folder() / "dev_warps.json";
}

WarpFile load_warp_file(const std::filesystem::path& path) {
    const velto_dev_files::FileText text = velto_dev_files::read_file(path);
    WarpFile file;
    // A missing file is an empty list without an error, unlike a broken one.
    if (!text.exists) {
        return file;
    }
    if (text.error.empty()) {
        file = parse_warp_file(text.text);
    } else {
        file.error = text.error;
    }
    // An error does not mean an empty result: one unusable element sets it while the other entries
    // are still returned.
    if (!file.error.empty()) {
        file.error = velto_dev_files::file_label(path) + ": " + file.error;
        velto_dev_files::report_broken(path, kTag, file.error);
    }
    return file;
}

std::vector<WarpEntry> load_warps(const std::filesystem::path& path) {
    return load_warp_file(path).entries;
}

bool save_warps(const std::filesystem::path& path, const std::vector<WarpEntry>& list,
                const std::vector<KeptElement>& kept) {
    const std::string text = warps_to_json(list, kept);
    std::string error;
    // Stops before write_file, so a list that cannot be serialised does not replace the file.
    if (text.empty()) {
        error = "a name is not valid UTF-8";
    } else if (velto_dev_files::write_file(path, text, error)) {
        return true;
    }
    std::fprintf(stderr, "%s could not write %s: %s\n", kTag, path.string().c_str(), error.c_str());
    std::fflush(stderr);
    return false;
}

const char* map_name(int16_t id) {
    for (const MapName& row : map_names) {
        if (row.id == id) {
            return row.name;
        }
    }
    return nullptr;
}

// Gives "CS Intro (161)" for 161 and "Map 7" for 7, which has no row.
std::string map_label(int16_t id) {
    if (const char* name = map_name(id)) {
        return std::string(name) + " (" + std::to_string(id) + ")";
    }
    return "Map " + std::to_string(id);
}

} // namespace velto_warps
