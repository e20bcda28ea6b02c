// The attract demo's game words the demo traces read, the player record fields they print, and the gates
// that say whether a call made while a demo plays is one they trace. The game words sit at fixed
// addresses in console memory and are read without following a pointer; everything behind a pointer goes
// through the guest word check and gives the field's fallback when it fails.
#pragma once

#include <cstdint>

namespace velto_diag {

inline constexpr uint32_t kDemoStageByte = 0x80135470;    // 0 in every traced demo window
inline constexpr uint32_t kDemoSubByte = 0x80135471;      // the attract demo's number
inline constexpr uint32_t kDemoPositionWord = 0x8012D5B8; // playback position of the demo input
inline constexpr uint32_t kDemoInputWord = 0x8012D5B0;    // the first demo input record (6 bytes each)
inline constexpr uint32_t kDemoCountWord = 0x8012D5BC;
inline constexpr uint32_t kPlayerWord = 0x80135490;
inline constexpr uint32_t kCameraObjectWord = 0x8012D500;
inline constexpr uint32_t kCameraRecordTable = 0x80127708; // 8 record pointers
inline constexpr uint32_t kStickRemapX = 0x80079B00, kStickRemapY = 0x80079B04;
inline constexpr uint32_t kGsWord = 0x8012C760, kFcWord = 0x8012C764;

struct DemoWords {
    int32_t mode = 0;
    int32_t map = 0;
    uint32_t stage = 0;
    uint32_t sub = 0;
    int32_t position = 0;
    uint32_t player = 0;
    // The record the demo input last played: max(position, 1) - 1.
    int32_t glidx() const { return (position > 1 ? position : 1) - 1; }
    // The camera traces' index: as glidx up to position 1000, position - 1013 past it (so 1001..1012
    // give negative values, which fail every upper bound).
    int32_t trace_index() const { return position <= 1000 ? glidx() : position - 1013; }
    // The ordinal of the demo input record a position consumes: position up to 999, position - 1012
    // from 1000 (so -12 to -1 for 1000 to 1011).
    int32_t record_ordinal() const { return position < 1000 ? position : position - 1012; }
};
DemoWords read_demo_words(const uint8_t* rdram);

// The six bytes of demo input record `ordinal` (at the first record + 6 x ordinal, ordinal signed); false,
// and zeros, unless the first-record pointer and the word of every byte pass the check.
bool read_demo_record(const uint8_t* rdram, int32_t ordinal, uint8_t bytes[6], uint32_t* address = nullptr);

// What the traces print of the player object; each field its fallback when its pointer fails.
struct PlayerView {
    bool valid = false;        // the player pointer passed the check
    float x = 0, y = 0, z = 0; // +0xE4: position
    uint32_t x_bits = 0, y_bits = 0, z_bits = 0;
    float yaw = 0, ideal = 0;     // +0xF8: facing
    int32_t ptype = -1;           // movement record +0x00 as a word (-1 when unreadable)
    float ptype_float = 0;        // the same word as a float (0 when unreadable)
    float ppos[3] = {};           // movement +0x04..
    float vel[3] = {};            // movement +0x10..
    float tvel_x = 0, tvel_z = 0; // movement +0x1C, +0x24
    float tspd = 0, phys_yaw = 0, accel = 0, mult = 0;
    uint32_t tspd_bits = 0;
    float go_to[3] = {};             // movement +0x64..
    int32_t state[3] = {-1, -1, -1}; // +0x120: previous, current, next movement state
    float stick[4] = {};             // +0x128: x, y, angle, distance
    int32_t sel = 0;                 // +0x184: camera index
    int32_t egg_slot = -1;           // +0x64
    int32_t anim_id = -1;            // animation record through the holder at +0x04
    float anim_timer = 0, anim_duration = 0, anim_phase = 0;
    uint32_t anim_1a = 0, anim_1b = 0;
};
PlayerView read_player(const uint8_t* rdram, uint32_t player);

// The camera record the player's index selects, or 0 when the index is outside 0..7 or the record fails.
uint32_t player_camera_record(const uint8_t* rdram, int32_t sel);

// The attract gate: the attract switch on, game mode 5 and demo 5 up to trace index 35. On a pass the
// trace index goes to `glidx`; otherwise `glidx` keeps what the caller set.
bool diag_attract_gate(const uint8_t* rdram, int32_t& glidx);
// The demo-4 gate: the attract switch on, mode 5, demo 4 and position up to 43; glidx max(position,1)-1.
bool diag_demo4_gate(const uint8_t* rdram, int32_t& glidx);
// The ud5 gate: VELTO_DIAG_UD5 on, mode 5, stage 0, demo 5 and trace index up to 28.
bool diag_ud5_gate(const uint8_t* rdram, int32_t& glidx);

// VELTO_DIAG_UD5, read once per process (not one of the switchboard's switches).
bool diag_ud5_enabled();

} // namespace velto_diag
