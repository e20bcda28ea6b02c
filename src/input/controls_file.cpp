// The controls file: every profile with its bindings, the profile of each known controller and the
// devices of the four player slots.
//
// Loading never throws. A member, element or binding of the wrong type is skipped and named in the fault
// list; what was read before it stays. Numbers are range-checked before they are converted (a fraction
// is truncated). The two single-player profiles always end up with bindings: a readable file that does
// not restore one gives it the defaults, so a damaged file cannot take away the menu keys that cannot be
// cleared.
#include "input/input_state.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "config/backup_files.h"
#include "config/json_files.h"

namespace recompinput {

using detail::profile_state;
using detail::ProfileState;
using nlohmann::json;

namespace {

// Indexed by InputDevice when saving. When loading, only "Keyboard" is compared and any other
// value is read as a controller.
constexpr const char* kDeviceNames[] = {"Controller", "Keyboard"};

// Locks the profile state, also when players_from_json calls it with the player lock held. The
// order is therefore player lock first, profile lock second.
void fault(const std::string& where, const std::string& what) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    state.load_faults.push_back(where + ": " + what);
}

// A JSON number (a fraction truncated) or, when `allow_bool`, a boolean, within [low, high].
bool read_integer(const json& value, int64_t low, int64_t high, bool allow_bool, int64_t& out) {
    double number = 0;
    if (value.is_boolean() && allow_bool) {
        number = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_integer() && value.is_number_unsigned()) {
        // Compared as unsigned before the conversion, so a value such as 18446744073709551615 is
        // refused instead of turning negative. The upper bound must not be negative, or the cast
        // would make it huge.
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(high)) {
            return false;
        }
        out = static_cast<int64_t>(u);
        // The output may already be changed when this returns false, so callers must use it only
        // on success.
        return out >= low;
    } else if (value.is_number_integer()) {
        const int64_t i = value.get<int64_t>();
        if (i < low || i > high) {
            return false;
        }
        out = i;
        return true;
    } else if (value.is_number_float()) {
        number = value.get<double>();
    } else {
        return false;
    }
    // NaN compares false with both bounds, so it would pass the range test below and make the
    // conversion undefined.
    if (!std::isfinite(number)) {
        return false;
    }
    // Truncation comes before the range test: with a lower bound of 0, -0.5 is accepted as 0 while
    // -1.5 is refused.
    number = std::trunc(number);
    if (number < static_cast<double>(low) || number > static_cast<double>(high)) {
        return false;
    }
    out = static_cast<int64_t>(number);
    return true;
}

// The field is written only when both numbers are good, so a refused binding leaves it unchanged.
// The id may also be a boolean, with true read as 1; the type may not. The type is checked only
// for its 32-bit range, not against the known input types.
bool read_binding(const json& value, InputField& field) {
    if (!value.is_object() || !value.contains("input_type") || !value.contains("input_id")) {
        return false;
    }
    int64_t type = 0;
    int64_t id = 0;
    if (!read_integer(value["input_type"], 0, std::numeric_limits<uint32_t>::max(), false, type) ||
        !read_integer(value["input_id"], std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), true, id)) {
        return false;
    }
    field.input_type = static_cast<uint32_t>(type);
    field.input_id = static_cast<int32_t>(id);
    return true;
}

// A string member, or `fallback` when absent; false when present with another type.
bool read_string(const json& object, const char* key, std::string& out) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return true;
    }
    if (!found->is_string()) {
        return false;
    }
    out = found->get<std::string>();
    return true;
}

// An absent member counts as success and leaves the output alone, so the caller sets the default
// beforehand. Only a member of another type fails.
bool read_bool(const json& object, const char* key, bool& out) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return true;
    }
    if (!found->is_boolean()) {
        return false;
    }
    out = found->get<bool>();
    return true;
}

// Walks the game's inputs instead of the file's members, so names in the file that match no input
// are ignored. An input the file does not name gets its defaults, and a mappings value that is not
// an object counts as naming none, so every input gets them.
void read_mappings_member(const json& mappings, int profile, InputDevice device, const std::string& where) {
    for (size_t i = 0; i < kGameInputCount; i++) {
        const GameInput input = static_cast<GameInput>(i);
        const std::string& name = get_input_name(input);
        const auto found = mappings.is_object() ? mappings.find(name) : mappings.end();
        if (!mappings.is_object() || found == mappings.end()) {
            const std::vector<InputField>& defaults = get_default_mapping(device, input);
            // Stops at the shorter of the default list and the slot count; slots past the end of a
            // short list are not touched.
            for (size_t slot = 0; slot < defaults.size() && slot < kBindingSlots; slot++) {
                set_input_binding(profile, input, slot, defaults[slot]);
            }
            continue;
        }
        const json& value = *found;
        if (value.is_array()) {
            // Elements past the last slot are ignored. A bad element costs only its own slot, and
            // the ones after it are still read into their proper places.
            for (size_t slot = 0; slot < value.size() && slot < kBindingSlots; slot++) {
                InputField field;
                if (read_binding(value[slot], field)) {
                    set_input_binding(profile, input, slot, field);
                } else {
                    fault(where + "." + name + "[" + std::to_string(slot) + "]", "not a binding; skipped");
                }
            }
        } else if (!value.is_null() && !(value.is_object() && value.empty())) {
            fault(where + "." + name, "neither a list of bindings nor null; skipped");
        }
    }
}

// Links known devices to profiles by profile key. It has to run after the profile list is read,
// since a key that is not found drops the entry.
void read_device_entries(const json& controllers) {
    for (size_t i = 0; i < controllers.size(); i++) {
        const json& element = controllers[i];
        const std::string where = std::string("controllers[") + std::to_string(i) + "]";
        if (!element.is_object() || !element.contains("guid") || !element.contains("profile") ||
            !element["profile"].is_string()) {
            fault(where, "not a device entry; skipped");
            continue;
        }
        const int profile = find_input_profile(element["profile"].get<std::string>());
        DeviceIdentity identity;
        // Skipped without a fault, unlike the malformed entries around it.
        if (profile < 0) {
            continue; // a profile that no longer exists
        }
        if (!device_identity_from_json(element["guid"], identity)) {
            fault(where + ".guid", "not a device identity; skipped");
            continue;
        }
        set_profile_for_device(identity, profile);
    }
}

// The current form's profile list. Returns which single-player profiles it restored.
void read_profiles(const json& profiles, bool& keyboard_restored, bool& controller_restored) {
    ProfileState& state = profile_state();
    for (size_t i = 0; i < profiles.size(); i++) {
        const json& element = profiles[i];
        const std::string where = std::string("profiles[") + std::to_string(i) + "]";
        // Declared inside the loop, so an entry without a key or name is seen as empty instead of
        // inheriting the values of the previous one.
        std::string key, name;
        bool custom = false;
        if (!element.is_object() || !read_string(element, "key", key) ||
            !read_string(element, "name", name) || !read_bool(element, "custom", custom)) {
            fault(where, "not a profile; skipped");
            continue;
        }
        const auto device_member = element.find("device");
        // An entry of the right types that lacks a key, a name or a device is passed over without
        // a fault.
        if (key.empty() || name.empty() || device_member == element.end()) {
            continue;
        }
        // Anything but the string "Keyboard", including a value of another type, makes this a
        // controller profile.
        const InputDevice device =
            device_member->is_string() && device_member->get<std::string>() == "Keyboard"
                ? InputDevice::Keyboard
                : InputDevice::Controller;
        const int index = add_input_profile(key, name, device, custom);
        // False only when the entry has no mappings member at all; a member of the wrong type has
        // already been given the defaults inside.
        if (!read_profile_mappings(element, index, device, "mappings")) {
            apply_default_bindings(index, device);
        }
        // An entry restores a single-player profile when it receives the index that load_controls
        // recorded for it. The flags accumulate, so entries that follow do not clear them.
        keyboard_restored |= index == state.sp_keyboard;
        controller_restored |= index == state.sp_controller;
    }
}

// Accepts two layouts. With a version member, whose value is not examined, the profiles and
// devices are lists; without one, the two single-player mappings are members of the root itself.
// The result is false when one of the lists is missing or of the wrong type, even though the
// single-player profiles then still have bindings.
bool load_document(const json& root) {
    ProfileState& state = profile_state();
    const int sp_keyboard = get_sp_keyboard_profile();
    const int sp_controller = get_sp_controller_profile();
    bool complete = true;
    if (root.is_object() && root.contains("version")) {
        bool keyboard_restored = false;
        bool controller_restored = false;
        const auto profiles = root.find("profiles");
        if (profiles != root.end() && profiles->is_array()) {
            read_profiles(*profiles, keyboard_restored, controller_restored);
        } else {
            fault("profiles", "missing or not a list");
            complete = false;
        }
        // Also covers a missing profile list, in which case both flags are still false and both
        // profiles get the defaults.
        if (!keyboard_restored) {
            apply_default_bindings(sp_keyboard, InputDevice::Keyboard);
        }
        if (!controller_restored) {
            apply_default_bindings(sp_controller, InputDevice::Controller);
        }
        const auto controllers = root.find("controllers");
        // Device entries refer to profiles by key, so they are not read when the profile list was
        // missing. The second test keeps that case from adding another fault.
        if (complete && controllers != root.end() && controllers->is_array()) {
            read_device_entries(*controllers);
        } else if (complete) {
            fault("controllers", "missing or not a list");
            complete = false;
        }
    } else {
        if (!root.is_object()) {
            fault("(root)", "not an object; defaults used");
        }
        // Returns false for a root that is not an object too, so the defaults apply there without
        // a separate branch.
        if (!read_profile_mappings(root, sp_keyboard, InputDevice::Keyboard, "keyboard")) {
            apply_default_bindings(sp_keyboard, InputDevice::Keyboard);
        }
        if (!read_profile_mappings(root, sp_controller, InputDevice::Controller, "controller")) {
            apply_default_bindings(sp_controller, InputDevice::Controller);
        }
    }
    (void)state;
    // Read last, because restoring players looks up their profiles and these must be loaded by
    // then. Without this member the player slots stay as they are.
    if (root.is_object() && root.contains("players")) {
        players_from_json(root["players"]);
    }
    return complete;
}

// Moves an unreadable controls file to "<file>.bad" and says what the player now has.
std::string set_aside_unreadable(const std::filesystem::path& file, bool from_backup) {
    std::filesystem::path aside = file;
    // Appends to the whole name instead of replacing the extension: controls.json becomes
    // controls.json.bad.
    aside += ".bad";
    std::error_code failed;
    // The overload with an error code does not throw, so a failed move only changes the wording of
    // the message. A file already at the target name is replaced.
    std::filesystem::rename(file, aside, failed);
    const std::string kept = failed ? "it could not be moved aside (" + failed.message() + ")"
                                    : "it was kept as " + aside.string();
    return "The controls file " + file.string() + " could not be read; " + kept + ", and " +
           (from_backup ? "the bindings of its backup" : "the default bindings") +
           " are in use. Nothing is written to it until you change a binding.";
}

} // namespace

// The counterpart of read_binding; the member names must match in both.
json input_field_to_json(const InputField& field) {
    return json{{"input_type", field.input_type}, {"input_id", field.input_id}};
}

// The hash is left out because device_identity_from_json computes it again from these members.
json device_identity_to_json(const DeviceIdentity& identity) {
    return json{{"serial", identity.serial},
                {"vendor", identity.vendor},
                {"product", identity.product},
                {"version", identity.version},
                {"crc16", identity.crc16}};
}

bool device_identity_from_json(const json& object, DeviceIdentity& identity) {
    if (!object.is_object() || !object.contains("serial") || !object["serial"].is_string()) {
        return false;
    }
    // Filled in a local first, so the caller's identity stays unchanged when a member is missing
    // or out of range.
    DeviceIdentity read;
    read.serial = object["serial"].get<std::string>();
    // Paired by index with the key names below; both arrays must keep the same order and length.
    uint32_t* numbers[] = {&read.vendor, &read.product, &read.version, &read.crc16};
    const char* keys[] = {"vendor", "product", "version", "crc16"};
    for (int i = 0; i < 4; i++) {
        int64_t value = 0;
        if (!object.contains(keys[i]) ||
            !read_integer(object[keys[i]], 0, std::numeric_limits<uint32_t>::max(), false, value)) {
            return false;
        }
        *numbers[i] = static_cast<uint32_t>(value);
    }
    // Comes after the loop because the hash is taken from the identity with its numbers in place.
    read.hash = hash_device_identity(read);
    identity = std::move(read);
    return true;
}

// The result tells only whether the member exists, not whether its content was good. Callers apply
// the defaults themselves on false; on true, read_mappings_member has already dealt with missing
// and malformed inputs.
bool read_profile_mappings(const json& object, int profile, InputDevice device, const std::string& member) {
    if (!object.is_object() || !object.contains(member)) {
        return false;
    }
    read_mappings_member(object[member], profile, device, member);
    return true;
}

json players_to_json() {
    detail::PlayerState& players = detail::player_state();
    std::lock_guard lock(players.mutex);
    json list = json::array();
    // The position in the list is the player number, so empty slots are written too, with a null
    // controller and the keyboard flag as false. Dropping them would move later players to lower
    // numbers.
    for (const PlayerSlot& slot : players.committed) {
        list.push_back(
            json{{"controller", slot.device ? device_identity_to_json(*slot.device) : json(nullptr)},
                 {"keyboard", slot.keyboard}});
    }
    return list;
}

void players_from_json(const json& list) {
    detail::PlayerState& players = detail::player_state();
    std::lock_guard lock(players.mutex);
    // The slots are cleared before the type check, so a value that is not a list leaves every
    // player without a device.
    for (PlayerSlot& slot : players.committed) {
        slot = PlayerSlot{};
    }
    if (!list.is_array()) {
        fault("players", "not a list; no player restored");
        return;
    }
    // Elements past the last player are ignored, and players without an element keep the cleared
    // slot.
    for (size_t i = 0; i < list.size() && i < kMaxPlayers; i++) {
        const json& element = list[i];
        const std::string where = std::string("players[") + std::to_string(i) + "]";
        if (!element.is_object()) {
            fault(where, "not an object; skipped");
            continue;
        }
        bool keyboard = false;
        if (!read_bool(element, "keyboard", keyboard)) {
            fault(where + ".keyboard", "not a boolean; read as false");
        }
        if (keyboard) {
            // One player at most holds the keyboard, and the last claim wins: if elements 0 and 2
            // both say true, slot 0 is cleared again and only slot 2 keeps it.
            for (PlayerSlot& slot : players.committed) {
                slot.keyboard = false;
            }
        }
        players.committed[i].keyboard = keyboard;
        const auto controller = element.find("controller");
        // Null is how an empty slot is saved, so it is no fault; other values that are not objects
        // are passed over in the same way.
        if (controller != element.end() && controller->is_object()) {
            DeviceIdentity identity;
            if (device_identity_from_json(*controller, identity)) {
                players.committed[i].device = identity;
            } else {
                fault(where + ".controller", "not a device identity; skipped");
            }
        }
    }
    // The slots now hold identities but no open controllers, since clearing them dropped those.
    // This offers the controllers that are already connected to the restored slots.
    for (const ConnectedController& connected : players.connected) {
        reattach_controller(players.committed, connected.controller,
                            get_device_identity(connected.controller));
    }
    // Called for their effect; the results are not used. Only players that have the device in
    // question are looked up.
    for (int player = 0; player < kMaxPlayers; player++) {
        if (players.committed[player].controller != nullptr) {
            get_player_controller_profile(player);
        }
        if (players.committed[player].keyboard) {
            get_player_keyboard_profile(player);
        }
    }
}

// Tries the file, then its backup, then the defaults, and records what went wrong for load_faults
// and load_controls_problem. The result is true only when a document was read and had the expected
// lists, so a first start without a file returns false although the bindings are usable.
bool load_controls(const std::filesystem::path& file) {
    ProfileState& state = profile_state();
    {
        std::lock_guard lock(state.mutex);
        // Stored even when no file exists yet, so that save_controls_if_loaded knows where to
        // create it.
        state.controls_path = file;
        state.load_faults.clear();
        state.load_problem.clear();
        // Both single-player profiles are made before anything is read: load_document needs their
        // indices to recognise them and to apply the defaults.
        state.sp_keyboard = add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
        state.sp_controller =
            add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
        // The second index is 0 for the controller and 1 for the keyboard. Player 0 starts with
        // the single-player profiles and the others with -1, no profile.
        state.player_profiles[0][0] = state.sp_controller;
        state.player_profiles[0][1] = state.sp_keyboard;
        for (int player = 1; player < kMaxPlayers; player++) {
            state.player_profiles[player][0] = state.player_profiles[player][1] = -1;
        }
    }
    json root;
    std::error_code ignored;
    // Separates a missing file from a damaged one: only a damaged one is moved aside, reported and
    // followed by held writes.
    const bool present = std::filesystem::exists(file, ignored);
    const bool readable =
        recomp::read_json_stream(std::ifstream{file, std::ios::binary}, root) && root.is_object();
    // The backup is tried for a missing file as well as for an unreadable one, and is not opened
    // when the file itself was good.
    const bool from_backup = !readable && recomp::read_json_stream(recomp::open_backup_input(file), root);
    if (present && !readable) {
        // The bindings it held are not lost to the next write: the file goes aside, and nothing is
        // written until the player changes a binding.
        const std::string problem = set_aside_unreadable(file, from_backup);
        // Locked only after the file has been moved, so the profile state is not held during the
        // rename.
        std::lock_guard lock(state.mutex);
        state.load_problem = problem;
    }
    bool complete = false;
    if (!readable && !from_backup) {
        apply_default_bindings(get_sp_keyboard_profile(), InputDevice::Keyboard);
        apply_default_bindings(get_sp_controller_profile(), InputDevice::Controller);
    } else {
        try {
            complete = load_document(root);
        } catch (const std::exception& e) {
            // Only an allocation failure can get here: every member is type-checked before use.
            fault("(file)", e.what());
        }
    }
    std::lock_guard lock(state.mutex);
    // Set on every load, so a later load of a good or missing file lifts the hold left by a
    // damaged one.
    state.writes_held = present && !readable;
    return complete;
}

// Empty when the last load found no damaged file.
std::string load_controls_problem() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    return state.load_problem;
}

std::vector<std::string> load_faults() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    return state.load_faults;
}

// Builds the whole document in memory before anything is written, and reports failure through the
// result and a line on stderr instead of throwing.
bool save_controls(const std::filesystem::path& file) {
    {
        ProfileState& state = profile_state();
        std::lock_guard lock(state.mutex);
        // Returns without the stderr message, since holding back is intended here and not a failed
        // write.
        if (state.writes_held) {
            return false; // the player has not changed anything since a damaged file was set aside
        }
    }
    bool saved = false;
    try {
        json root;
        // Built before the profile lock is taken, because it takes the player lock. Nesting them
        // the other way round could deadlock with players_from_json, which reports faults while it
        // holds the player lock.
        root["players"] = players_to_json();
        ProfileState& state = profile_state();
        std::lock_guard lock(state.mutex);
        // From here on save_controls_if_loaded writes to this path too, even if this save fails.
        state.controls_path = file;
        root["version"] = 3;
        json profiles = json::array();
        for (const detail::InputProfile& profile : state.profiles) {
            json mappings = json::object();
            for (size_t i = 0; i < kGameInputCount; i++) {
                // Each input is written with both slots, even unbound ones. Loading gives the
                // defaults to an input that is absent, so leaving one out would bring back
                // bindings the player had cleared.
                mappings[get_input_name(static_cast<GameInput>(i))] =
                    json::array({input_field_to_json(profile.bindings[i][0]),
                                 input_field_to_json(profile.bindings[i][1])});
            }
            // A device value outside the name table is written as "Controller" instead of reading
            // past its end.
            const size_t device =
                static_cast<size_t>(profile.device) < 2 ? static_cast<size_t>(profile.device) : 0;
            profiles.push_back(json{{"key", profile.key},
                                    {"name", profile.name},
                                    {"device", kDeviceNames[device]},
                                    {"custom", profile.custom},
                                    {"mappings", std::move(mappings)}});
        }
        root["profiles"] = std::move(profiles);
        json controllers = json::array();
        for (const DeviceProfileEntry& entry : state.device_profiles) {
            // The cast turns a negative index into a huge one, so the single comparison below
            // catches both ends; such an entry is saved with an empty key.
            const auto profile = static_cast<size_t>(entry.profile);
            controllers.push_back(json{
                {"guid", device_identity_to_json(entry.identity)},
                {"profile", profile < state.profiles.size() ? state.profiles[profile].key : std::string()}});
        }
        root["controllers"] = std::move(controllers);
        // Still under the profile lock, so the profiles cannot be changed by code that takes it
        // until the write is done.
        saved = recomp::save_json_with_backup(file, root);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved) {
        std::fprintf(stderr, "Could not save the controls file %s\n", file.string().c_str());
    }
    return saved;
}

// Does nothing until a load or save has set a path.
void save_controls_if_loaded() {
    std::filesystem::path path;
    {
        ProfileState& state = profile_state();
        std::lock_guard lock(state.mutex);
        // Copied so that the lock is released before save_controls, which takes the player lock
        // first and the profile lock after it.
        path = state.controls_path;
    }
    if (!path.empty()) {
        save_controls(path);
    }
}

} // namespace recompinput
