/* The analog camera of the game-layer scene: a player in story gameplay whose third-person camera the
 * game updates once a frame through its camera routine, which sets the camera's yaw and pitch again
 * through their own routines. The game reads its controller before each update; the pad's camera rows
 * hold the right stick full right (testgame/results.h). The camera routines lie past the boot megabyte,
 * so the scene first loads that segment with the game's segment loader, whose replacement in the game
 * layer also enters the segment's routines in the function map. Without the game layer the segment's
 * code is never reached and the camera routines are not called.
 *
 * Values, in order (after the scene's own):
 *   the camera yaw after the frames on an open map (it starts at 100 degrees)
 *   the frames whose update turned the yaw, one bit each
 *   the frames whose controller read held Z, one bit each
 *   the camera yaw after the frames on an excluded map
 *   the camera pitch at the end (it starts at 10 degrees; the stick has no vertical part)
 */
#include "game.h"

#define GAME_MODE (*(volatile u16*)0x80127632u)
#define SCENE_BYTE (*(volatile u8*)0x8012762Cu)
#define TRANSITION (*(volatile u8*)0x80127642u)
#define MAP_ID (*(volatile u16*)0x80132DC2u)
#define PLAYER_TABLE ((volatile u32*)0x80135490u)
#define CAMERA_HOLDERS ((volatile u32*)0x80127728u)
#define CAMERA_MODES 0x801247A4u /* 16 bytes a mode: its handler, and at +8 its enable halfword */
#define FRAME_TIME (*(volatile float*)0x8012C760u)
#define RNG_WORD (*(volatile u32*)0x8012C7F0u)

#define SEGMENT_START 0x80100400u
#define SEGMENT_IMAGE (0x1000u + (SEGMENT_START - 0x80000400u))
#define SEGMENT_MARK 0x53454721u /* what the segment's first routine answers */
extern char __fixed_end[];

#define OPEN_MAP 12u
#define EXCLUDED_MAP 198u
#define CAMERA_SLOT 2u
#define CAMERA_MODE 5u
#define THIRD_PERSON_HANDLER 0x80089160u
#define Z_TRIGGER 0x2000u
#define C_BUTTONS 0x000Fu

/* The player object's words the camera's eligibility reads. */
#define P_OWNER 0x40u
#define P_SHAPE 0x48u
#define P_STATUS 0x80u    /* its byte 0x17: 0 while the player stands in the world */
#define P_CHARACTER 0xA0u /* its byte 0x29: the form, 9 the blaster's first person */
#define P_POSITION 0xE4u  /* three floats */
#define P_MOTION 0xF0u
#define P_CAMERA 0x184u /* the camera slot */
#define P_FLAGS 0x188u  /* tested by the flags routine */
#define P_BUSY 0x18Cu   /* non-zero while a scripted scene holds the player */
#define P_HELD 0x190u   /* buttons held, one bit per button number */
#define PLAYER_BYTES 0x198u

#define C_TARGET 0x64u
#define C_PLAYER 0x68u
#define C_MODE 0x6Cu
#define C_LIVE 0x70u
#define C_FROZEN 0x72u
#define C_YAW 0x80u
#define C_PITCH 0x84u
#define CAMERA_BYTES 0x88u

#define WORD_AT(base, offset) (*(volatile u32*)((u32)(base) + (offset)))
#define BYTE_AT(base, offset) (*(volatile u8*)((u32)(base) + (offset)))
#define FLOAT_AT(base, offset) (*(volatile float*)((u32)(base) + (offset)))

static u8 player[PLAYER_BYTES] __attribute__((aligned(8)));
static u32 records[0x10] __attribute__((aligned(8)));
static u8 target[0x20] __attribute__((aligned(8)));
static u8 camera[CAMERA_BYTES] __attribute__((aligned(8)));
static u32 holder[2] __attribute__((aligned(8)));
static float position[3] __attribute__((aligned(8)));

static MesgQueue pad_queue;
static u32 pad_slots[1];
static ContPad pads[4];
static IoMesg segment_io;
static MesgQueue segment_queue;
static u32 segment_slots[1];

u32 layer_load_segment(u32 unused, u32 destination, u32 unused2, u32 first, u32 end, u32 unused5, u32 unused6,
                       u32 unused7, u32 unused8, u32 zero_start, u32 zero_end);
void layer_camera_update(u8* camera_object);
void layer_camera_yaw(u8* camera_object, float yaw);
void layer_camera_pitch(u8* camera_object, float pitch);
u32 segment_mark_80100400(void);
void layer_frame_done(void);

/* The game's segment loader: the image range [first, end) to destination by cartridge DMA, then the
 * range [zero_start, zero_end) cleared. The arguments sit where the real loader takes them. */
FIXED_ROUTINE(80019EC0)
u32 layer_load_segment(u32 unused, u32 destination, u32 unused2, u32 first, u32 end, u32 unused5, u32 unused6,
                       u32 unused7, u32 unused8, u32 zero_start, u32 zero_end) {
    (void)unused, (void)unused2, (void)unused5, (void)unused6, (void)unused7, (void)unused8;
    guest_create_message_queue(&segment_queue, segment_slots, 1);
    guest_pi_start_dma(&segment_io, 0, 0, first, (void*)destination, end - first, &segment_queue);
    guest_receive_message(&segment_queue, NULL, BLOCK);
    for (u32 at = zero_start; at < zero_end; at += 4) {
        *(volatile u32*)at = 0;
    }
    return 0;
}

FIXED_ROUTINE(800918F8) u32 layer_player_index(u32 object, u32 unused) {
    (void)unused;
    for (u32 i = 0; i < 4; i++) {
        if (PLAYER_TABLE[i] == object) {
            return i;
        }
    }
    return 4;
}

FIXED_ROUTINE(800919F4) u32 layer_button_held(u32 object, u32 button) {
    return (WORD_AT(object, P_HELD) >> button) & 1u;
}

FIXED_ROUTINE(80091E80) u32 layer_player_flags(u32 object, u32 mask) {
    return WORD_AT(object, P_FLAGS) & mask;
}

FIXED_ROUTINE(8009CC68) u32 layer_player_busy(u32 object, u32 unused) {
    (void)unused;
    return WORD_AT(object, P_BUSY);
}

FIXED_ROUTINE(800D8FF8) float layer_frame_seconds(void) {
    return FRAME_TIME;
}

/* The camera update: the game sets the angles it keeps again, through their routines. */
FIXED_ROUTINE(80110588) void layer_camera_update(u8* camera_object) {
    layer_camera_yaw(camera_object, FLOAT_AT(camera_object, C_YAW));
    layer_camera_pitch(camera_object, FLOAT_AT(camera_object, C_PITCH));
}

FIXED_ROUTINE(80112C3C) void layer_camera_yaw(u8* camera_object, float yaw) {
    FLOAT_AT(camera_object, C_YAW) = yaw;
}

FIXED_ROUTINE(80115750) void layer_camera_pitch(u8* camera_object, float pitch) {
    FLOAT_AT(camera_object, C_PITCH) = pitch;
}

static void put_player(void) {
    const u32 r = (u32)records;
    records[0] = r;
    WORD_AT(player, P_OWNER) = r;
    WORD_AT(player, P_SHAPE) = r;
    WORD_AT(player, P_STATUS) = r;
    WORD_AT(player, P_CHARACTER) = r;
    WORD_AT(player, P_MOTION) = r;
    position[0] = 1.5f;
    position[1] = 2.5f;
    position[2] = -3.5f;
    WORD_AT(player, P_POSITION) = (u32)position;
    BYTE_AT(records, 0x17) = 0;
    BYTE_AT(records, 0x29) = 1;
    WORD_AT(player, P_CAMERA) = CAMERA_SLOT;
    WORD_AT(player, P_FLAGS) = 0x40u;
    WORD_AT(player, P_BUSY) = 0;
    WORD_AT(player, P_HELD) = 0;

    *(volatile u16*)((u32)target + 0x16) = 2;
    WORD_AT(camera, C_TARGET) = (u32)target;
    WORD_AT(camera, C_PLAYER) = 0;
    WORD_AT(camera, C_MODE) = CAMERA_MODE;
    BYTE_AT(camera, C_LIVE) = 1;
    BYTE_AT(camera, C_FROZEN) = 0;
    FLOAT_AT(camera, C_YAW) = 100.0f;
    FLOAT_AT(camera, C_PITCH) = 10.0f;
    holder[1] = (u32)camera;
    CAMERA_HOLDERS[CAMERA_SLOT] = (u32)holder;
    WORD_AT(CAMERA_MODES + 16u * CAMERA_MODE, 0) = THIRD_PERSON_HANDLER;
    *(volatile u16*)(CAMERA_MODES + 16u * CAMERA_MODE + 8u) = 1;
    PLAYER_TABLE[0] = (u32)player;
}

static u16 read_buttons(u32 frame) {
    u32 m = 0;
    CHECK(guest_cont_start_read(&pad_queue) == 0);
    guest_receive_message(&pad_queue, &m, BLOCK);
    osContGetReadData_recomp(pads);
    /* The first camera row: only its left stick is up, whatever the dead zone. Before the camera takes
     * the right stick, the bindings may turn it into C buttons. */
    if (frame == 0) {
        CHECK((pads[0].buttons & ~C_BUTTONS) == 0 && pads[0].stick_x == 0 && pads[0].stick_y > 0);
    }
    return pads[0].buttons;
}

void layer_camera(void) {
    const u32 table = PLAYER_TABLE[0];
    const u16 map = MAP_ID;
    const u8 transition = TRANSITION;
    const int layer = (config_bits() & TG_CONFIG_GAME_LAYER) != 0;
    put_player();
    GAME_MODE = 3;
    SCENE_BYTE = 0;
    TRANSITION = 0;
    MAP_ID = OPEN_MAP;
    FRAME_TIME = 1.0f / 30.0f;
    guest_create_message_queue(&pad_queue, pad_slots, 1);
    guest_set_event_message(EVENT_SI, &pad_queue, 0);
    if (layer) {
        const u32 size = (u32)__fixed_end - SEGMENT_START;
        CHECK(layer_load_segment(0, SEGMENT_START, 0, SEGMENT_IMAGE, SEGMENT_IMAGE + size, 0, 0, 0, 0, 0,
                                 0) == 0);
        CHECK(segment_mark_80100400() == SEGMENT_MARK);
    }

    const u32 open_frames = TG_PAD_CAMERA_ROWS - TG_PAD_CAMERA_EXCLUDED_ROWS;
    u32 turned = 0;
    u32 held_z = 0;
    u32 open_yaw = 0;
    for (u32 frame = 0; frame < TG_PAD_CAMERA_ROWS; frame++) {
        if (frame == open_frames) {
            open_yaw = float_word(FLOAT_AT(camera, C_YAW));
            MAP_ID = EXCLUDED_MAP;
        }
        held_z |= (read_buttons(frame) & Z_TRIGGER) ? 1u << frame : 0u;
        const u32 before = float_word(FLOAT_AT(camera, C_YAW));
        if (layer) {
            layer_camera_update(camera);
        }
        turned |= float_word(FLOAT_AT(camera, C_YAW)) != before ? 1u << frame : 0u;
    }
    guest_set_event_message(EVENT_SI, NULL, 0);
    const u32 excluded_yaw = float_word(FLOAT_AT(camera, C_YAW));
    scene_value(open_yaw);
    scene_value(turned);
    scene_value(held_z);
    scene_value(excluded_yaw);
    scene_value(float_word(FLOAT_AT(camera, C_PITCH)));
    CHECK(held_z == 1u << TG_PAD_CAMERA_Z_ROW);
    CHECK((turned & held_z) == 0);       /* Z held: the camera is the game's */
    CHECK((turned >> open_frames) == 0); /* nor does it turn on the excluded map */
    CHECK(excluded_yaw == open_yaw);
    CHECK(float_word(FLOAT_AT(camera, C_PITCH)) == float_word(10.0f));
    /* The frame ends with the player in the table (a cull census writes its position). */
    RNG_WORD = TG_LAYER_RNG;
    layer_frame_done();

    PLAYER_TABLE[0] = table;
    MAP_ID = map;
    TRANSITION = transition;
}
