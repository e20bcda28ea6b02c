// The input mapping: game inputs and bindings, input profiles, device polling, the console controller
// state, controller hot-plug and the SDL event pump, player assignment, binding capture, rumble and the
// controls file.
//
// Threads: the main thread pumps events (`poll_events`); the game thread polls and reads the console
// controller state; the VI thread ticks rumble; the menus' thread edits profiles and bindings, starts
// scans and assignments. Locks, always in this order: the controller mutex, then the player-state mutex
// (recursive), then the profile mutex (recursive).
//
// Players are 0 to 3, or -1 for "any controller". A player outside that range gets the neutral answer
// (none, false, -1 or 0) and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

typedef struct _SDL_GameController SDL_GameController;
union SDL_Event;

namespace recompinput {

// ---------------------------------------------------------------- game inputs and bindings

enum class GameInput : int {
    Y_AXIS_POS = 0,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    DEBUG,
    COUNT,
};
inline constexpr size_t kGameInputCount = static_cast<size_t>(GameInput::COUNT);
inline constexpr size_t kBindingSlots = 2;

enum class InputType : uint32_t {
    None = 0,
    Keyboard = 1,          // input_id: SDL scancode
    ControllerDigital = 3, // input_id: SDL game-controller button 0..20
    ControllerAnalog = 4,  // input_id: +-(SDL axis + 1), the sign picks the half
};

struct InputField {
    uint32_t input_type = 0;
    int32_t input_id = 0;

    // The binding's text in the icon font; "" when unbound, "UNKNOWN" for an input without a symbol.
    std::string to_string() const;
    bool operator==(const InputField&) const = default;
};

// Both slots of every game input: one profile's table.
using BindingTable = InputField[kGameInputCount][kBindingSlots];

// Throw std::out_of_range for an input of 25 or more.
const std::string& get_input_name(GameInput input);
const std::string& get_input_display_name(GameInput input);
const std::string& get_input_description(GameInput input);
void set_input_description(GameInput input, const std::string& description);
bool is_input_hidden(GameInput input);
bool is_input_clearable(GameInput input);
bool is_menu_input(GameInput input);

// ---------------------------------------------------------------- default bindings

enum class InputDevice : int32_t { Controller = 0, Keyboard = 1 };
inline constexpr int32_t kNoDevice = 2;

// Throw std::runtime_error once any default has been read.
void set_default_controller_mapping(GameInput input, const std::vector<InputField>& bindings);
void set_default_keyboard_mapping(GameInput input, const std::vector<InputField>& bindings);
// Freezes the tables. An unknown device or input gives the shared empty list.
const std::vector<InputField>& get_default_mapping(InputDevice device, GameInput input);

// ---------------------------------------------------------------- profiles

struct DeviceIdentity {
    uint64_t hash = 0; // 0: empty identity
    std::string serial;
    uint32_t vendor = 0;
    uint32_t product = 0;
    uint32_t version = 0;
    uint32_t crc16 = 0;
    bool operator==(const DeviceIdentity&) const = default;
};

int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
int find_input_profile(const std::string& key);
// The reference stays valid for the life of the process; an unknown index gives an empty name.
const std::string& get_profile_name(int profile);
std::vector<int> get_profiles_of_kind(InputDevice device);
size_t get_profile_count();

// The reference stays valid while other threads add profiles. Slot 2 and above: a shared unbound record
// that cannot be written through. Throw std::out_of_range for an input of 25 or more.
const InputField& get_input_binding(int profile, GameInput input, size_t slot);
void set_input_binding(int profile, GameInput input, size_t slot, InputField value);
void clear_input_bindings(int profile, GameInput input);
void reset_input_to_default(int profile, InputDevice device, GameInput input);
void reset_profile_to_defaults(int profile, InputDevice device);
void apply_default_bindings(int profile, InputDevice device);

int get_sp_controller_profile();
int get_sp_keyboard_profile();
int get_or_create_player_profile(int player, bool keyboard);
int get_player_controller_profile(int player);
int get_player_keyboard_profile(int player);
int get_player_profile(int player, InputDevice device);
void set_player_profile(int player, int profile, InputDevice device);
// Tables of profiles the player lacks are left as given.
void get_player_bindings(int player, bool single_player, BindingTable& controller_out,
                         BindingTable& keyboard_out);
// The bindings of one input alone (a read that asks about one input need not copy the tables).
void get_player_input_bindings(int player, bool single_player, GameInput input,
                               InputField (&controller_out)[kBindingSlots],
                               InputField (&keyboard_out)[kBindingSlots]);

DeviceIdentity get_device_identity(SDL_GameController* controller);
uint64_t hash_device_identity(const DeviceIdentity& identity);
std::string make_device_key(const DeviceIdentity& identity);
int set_profile_for_device(const DeviceIdentity& identity, int profile);
int find_device_profile_entry(const DeviceIdentity& identity);
int get_profile_for_device(SDL_GameController* controller);
struct DeviceProfileEntry {
    DeviceIdentity identity;
    int profile = -1;
};
std::vector<DeviceProfileEntry> get_device_profiles();

// ---------------------------------------------------------------- controls file

// Never throws: damaged content is skipped and reported in `load_faults()`.
// A file that exists but cannot be read is moved to "<file>.bad" (its backup, or the defaults, take
// its place) and no save writes until a binding changes; `load_controls_problem` then says so in one
// sentence for the player (empty after a load that found nothing wrong).
bool load_controls(const std::filesystem::path& file);
std::string load_controls_problem();
bool save_controls(const std::filesystem::path& file);
void save_controls_if_loaded();
// What the last load skipped, one line each ("profiles[2].mappings.A[0]: ...").
std::vector<std::string> load_faults();
bool read_profile_mappings(const nlohmann::json& object, int profile, InputDevice device,
                           const std::string& member);
nlohmann::json players_to_json();
void players_from_json(const nlohmann::json& players);
nlohmann::json input_field_to_json(const InputField& field);
nlohmann::json device_identity_to_json(const DeviceIdentity& identity);
// False (identity untouched) when a member is missing or of the wrong type.
bool device_identity_from_json(const nlohmann::json& object, DeviceIdentity& identity);

// ---------------------------------------------------------------- polling and queries

// Runtime callbacks.
void poll_input();
void set_rumble(int port, bool on);
void update_rumble();

void add_controller(SDL_GameController* controller);
void remove_controller(int instance_id);
SDL_GameController* get_controller_by_instance_id(int instance_id);

bool is_alt_enter(int scancode, uint16_t modifiers);
bool get_controller_button(int player, uint32_t button);
float get_controller_axis(int player, int32_t axis_id);
bool is_input_pressed(int player, const InputField& field);
bool is_any_input_pressed(int player, const InputField* bindings, size_t count);
float get_input_analog(int player, const InputField* bindings, size_t count);
void apply_joystick_deadzone(float x, float y, float& out_x, float& out_y);
void get_right_analog(int player, float& x, float& y);
void get_right_analog_raw(int player, float& x, float& y);
bool is_input_captured_by_ui();
bool is_game_input_blocked();

// What a caller asks of the same reading of the devices as a console read, at no second query of the
// controllers: the controller buttons in `buttons` (bit n for SDL button n) and whether the player's
// Debug binding is held. `answered` stays false when the read looked at no device (a menu holds the input).
struct ReadWatch {
    uint32_t buttons = 0;
    uint32_t pressed = 0;
    bool debug_pressed = false;
    bool answered = false;
};

bool get_n64_input(int player, uint16_t* buttons, float* x, float* y, bool camera_owns_right_stick,
                   ReadWatch* watch = nullptr);
bool get_n64_input_single(uint16_t* buttons, float* x, float* y, bool camera_owns_right_stick,
                          ReadWatch* watch = nullptr);
void build_n64_input(int player, bool single_player, uint16_t* buttons, float* x, float* y,
                     bool camera_owns_right_stick, ReadWatch* watch = nullptr);
void collect_n64_buttons(uint16_t& buttons, int player, const BindingTable& table);
bool is_game_input_pressed(int player, GameInput input);
float get_rumble_level(int port);

// ---------------------------------------------------------------- devices and events

struct ConnectedController {
    SDL_GameController* controller = nullptr;
    int32_t instance_id = -1;
    std::string name;
    int32_t number = 0;
};

void poll_events();
bool handle_sdl_event(const SDL_Event& event);
// Key and button presses (not a held key's repeats) that handle_sdl_event has finished with: passed on
// to the menus or taken by a binding capture.
uint64_t presses_handled();
std::vector<ConnectedController> get_connected_controllers();
int64_t get_time_since_device_input(int instance_id);
int64_t get_time_since_keyboard_input();
void add_connected_controller(SDL_GameController* controller, int instance_id);
void remove_connected_controller(SDL_GameController* controller);
void assign_pending_device_profiles();
int ensure_device_profile(const DeviceIdentity& identity);
std::vector<DeviceIdentity> get_pending_devices();

// ---------------------------------------------------------------- players

struct PlayerSlot {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    std::optional<DeviceIdentity> device;
    int64_t activity_time = 0;
};
inline constexpr int kMaxPlayers = 4;
using PlayerSlots = PlayerSlot[kMaxPlayers];

bool is_single_player();
void set_single_player(bool single_player);
void set_player_limits(uint64_t min_players, uint64_t max_players);
int get_player_count();
int count_assigned_players();
bool has_enough_players_assigned();
SDL_GameController* get_player_controller(int player);
bool get_player_uses_keyboard(int player);
int get_controller_player(SDL_GameController* controller);
int get_keyboard_player();
PlayerSlot get_player_slot(int player, bool in_progress);
bool is_player_device_assigned(int player, bool in_progress);
int get_player_device_type(int player, bool in_progress);
bool assign_controller_to_player(int player, SDL_GameController* controller);
void set_player_keyboard(int player, bool on);

void start_player_assignment();
bool is_player_assignment_active();
void cancel_player_assignment();
void finish_player_assignment();
void confirm_player_assignment();
bool has_enough_players_in_assignment();
bool is_assignment_blocking_input();
bool is_player_awaiting_assignment(int player);
bool is_keyboard_in_assignment();
void assign_keyboard_in_assignment();
int64_t get_time_since_player_assigned(int player);
void process_assignment_event(const SDL_Event& event);

bool assign_slot_device(PlayerSlots& slots, int player, SDL_GameController* controller,
                        const std::optional<DeviceIdentity>& identity);
int reattach_controller(PlayerSlots& slots, SDL_GameController* controller, const DeviceIdentity& identity);

// Status: 0 rumbling, 1 no rumble, 2 refused as "correlated" (press a button first), 3 other failure.
bool test_controller_rumble(SDL_GameController* controller, uint32_t duration_ms, int* status);
bool controller_has_rumble(SDL_GameController* controller);
bool is_rumble_test_running(SDL_GameController* controller);
int set_controller_rumble(SDL_GameController* controller, uint16_t strength, uint32_t duration_ms);

// ---------------------------------------------------------------- binding capture

void start_binding_scan(int player, GameInput input, int slot, InputDevice device_kind);
bool is_binding_scan_active();
void cancel_binding_scan();
void finish_binding_scan(InputField field);
bool binding_scan_accepts_controller(int instance_id);
int get_binding_scan_device_kind();
GameInput get_binding_scan_input();
bool binding_scan_just_ended();
void clear_binding_scan_just_ended();

// Back to the state before start-up: no profiles, no controllers, single-player, idle scan, defaults
// unfrozen with the built-in tables. For tests; call with no other thread inside the input mapping.
void reset_input_state_for_tests();

} // namespace recompinput
