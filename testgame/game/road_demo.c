/* The road's attract demos (testgame/model_road.h, TG_ROAD_DEMO): the demo words around the frame entry,
 * the camera input chain and camera node routines at the end of each model frame, and the demo ledger. */
#include "game.h"
#include "testgame/model_road.h"

#define WORD(address) (*(volatile u32*)(address))
#define GAME_MODE (*(volatile s16*)0x80127632u)
#define GAME_MAP (*(volatile s16*)0x80127640u)
#define DEMO_STAGE (*(volatile u8*)0x80135470u)
#define DEMO_SUB (*(volatile u8*)0x80135471u)
#define DEMO_INPUT 0x8012D5B0u
#define DEMO_POSITION 0x8012D5B8u
#define DEMO_COUNT 0x8012D5BCu
#define CAMERA_OBJECT 0x8012D500u
#define CAMERA_TABLE 0x80127708u
#define CAMERA_HOLDER 0x80127728u
#define STICK_REMAP 0x80079B00u
#define GS_WORD 0x8012C760u
#define PLAYER_TABLE 0x80135490u

void overlay_system_start(void); /* overlays.c */

enum {
#define DEMO_FIELD(name) FIELD_##name,
    TG_DEMO_FIELDS(DEMO_FIELD)
#undef DEMO_FIELD
};
#define LEDGER(frame, field) WORD(TG_DEMO_ADDRESS + ((frame)-1) * TG_DEMO_ENTRY_SIZE + 4 * (field))

/* The player and what hangs off it, as the traces read it. */
static u32 player[0x190 / 4];
static u32 anim_holder[1];
static u32 anim_record[0x40 / 4];
static u32 movement[0x70 / 4]; /* floats as words, but the type word at +0 */
static float position[3];
static float facing[2];
static s32 move_state[3];
static float stick_record[0x64 / 4];
/* The camera: its object, the eight records and the holder chain the checkpoint follows. */
static float camera_object[0xB0 / 4];
static u32 camera_records[8][0x40 / 4];
static u32 camera_holder[2];
static u32 camera_sub[0x90 / 4];
static u32 camera_node[0x90 / 4];
/* The chain's objects. */
static u32 ring_object[0x40];
static u32 input_object[0x68];
static u32 enable_record[2];
static float vector[3];
static u32 record_holder[1];

/* The words the demo stands over, kept while it holds them. */
typedef struct {
    s16 mode, map;
    u8 stage, sub;
    u32 position, input, count, camera_object, holder, player, gs, remap[2], table[8];
} Saved;

typedef struct {
    s16 map;
    u8 sub;
    s16 mode;
    s32 position;
} Demo;

static Demo demo_for(u32 f) {
    Demo d = {100, 0, 5, 0};
    if (f <= 18) {
        d.position = (s32)(f * 3 / 4);
    } else if (f <= 20) {
        d.position = (s32)(f + 287); /* the egg window's positions */
    } else if (f <= 22) {
        d.position = (s32)(f + 333); /* the traced sweep's positions, 354 and 355 */
    } else if (f <= 24) {
        d.position = (s32)(f + 57); /* the random routines' and target updates' positions */
    } else if (f <= 48) {
        d.map = 296, d.sub = 5;
        d.position = (f >= 41 && f <= 44) ? (s32)(1000 + 3 * (f - 41)) : (s32)(f - 25);
    } else if (f <= 60) {
        d.map = 235, d.sub = 4;
        d.position = (s32)(f - 19);
    } else if (f <= 72) {
        d.map = 296, d.sub = 5;
        d.position = (s32)(f - 61);
    } else if (f <= 80 && f != 78) {
        /* Demo 8 around the demo7 traces' window (positions 33 to 46; none past 121), a position
         * played twice, and back after a gameplay frame; clear of demo 4's walk window (37 to 43), whose
         * gate stays latched. */
        static const s16 positions[8] = {31, 33, 33, 44, 122, 0, 44, 46};
        d.map = 201, d.sub = 8;
        d.position = positions[f - 73];
    } else {
        d.mode = 3;
    }
    return d;
}

static void setup(void) {
    for (s32 k = -12; k < (s32)TG_DEMO_RECORD_COUNT; k++) {
        volatile u8* r = (volatile u8*)(TG_DEMO_RECORDS + 6 * k);
        r[0] = (u8)(k * 5);    /* stick x, signed */
        r[1] = (u8)(0x80 - k); /* stick y */
        r[2] = (u8)(k & 1 ? 0x00 : 0x80);
        r[3] = (u8)(k % 3 == 0 ? 0x08 : 0x00); /* C-up every third record */
        r[4] = (u8)(0xA0 + (k & 0xF));
        r[5] = (u8)k;
    }
    player[0x04 / 4] = (u32)anim_holder;
    anim_holder[0] = (u32)anim_record;
    player[0x64 / 4] = 3;
    player[0x70 / 4] = (u32)movement; /* the launch record the egg setup's snapshot follows */
    player[0xC8 / 4] = (u32)movement;
    player[0xE4 / 4] = (u32)position;
    player[0xF8 / 4] = (u32)facing;
    player[0x120 / 4] = (u32)move_state;
    player[0x128 / 4] = (u32)stick_record;
    player[0x184 / 4] = 2;
    camera_holder[1] = (u32)camera_sub;
    camera_sub[1] = (u32)camera_node;
    ring_object[0] = 0;
    input_object[0xA4 / 4] = (u32)enable_record;
    record_holder[0] = (u32)camera_records[2];
    overlay_system_start();
}

/* The fields that move with the frame. */
static void move(u32 f) {
    const float t = (float)f;
    position[0] = 1.5f * t, position[1] = 2.0f, position[2] = -0.5f * t;
    facing[0] = (float)((f * 10) % 360), facing[1] = 45.0f;
    movement[0x00 / 4] = f % 4;
    movement[0x04 / 4] = float_word(t);
    movement[0x08 / 4] = float_word(1.0f);
    movement[0x0C / 4] = float_word(-t);
    movement[0x10 / 4] = float_word(0.25f * t);
    movement[0x14 / 4] = 0;
    movement[0x18 / 4] = float_word(-0.75f);
    movement[0x3C / 4] = float_word(t);
    movement[0x40 / 4] = float_word(90.0f);
    movement[0x44 / 4] = float_word(0.5f);
    movement[0x50 / 4] = float_word(1.25f);
    move_state[0] = (s32)((f + 6) % 7), move_state[1] = (s32)(f % 7), move_state[2] = (s32)((f + 1) % 7);
    stick_record[0x54 / 4] = 0.5f, stick_record[0x58 / 4] = -0.5f, stick_record[0x5C / 4] = 135.0f;
    stick_record[0x60 / 4] = 0.7f;
    anim_record[0x0C / 4] = float_word(12.0f);
    anim_record[0x2C / 4] = float_word((float)(f % 12));
    anim_record[0x34 / 4] = (u32)(f % 5) << 16;
    camera_object[0] = 2.0f * t, camera_object[1] = 50.0f, camera_object[2] = -t;
    camera_object[0xA4 / 4] = 1.0f, camera_object[0xAC / 4] = 0.0f;
    camera_records[2][0x1C / 4] = float_word(0.25f * t);
    camera_records[2][0x16 / 4] = 7;
    camera_sub[0x80 / 4] = f, camera_sub[0x84 / 4] = float_word(t), camera_sub[0x88 / 4] = 3;
    camera_node[0x34 / 4] = 0x34, camera_node[0x3C / 4] = 0x3C;
    camera_node[0x50 / 4] = float_word(0.5f * t), camera_node[0x58 / 4] = float_word(-t);
    vector[0] = t, vector[1] = 3.0f, vector[2] = 4.0f;
}

static void enter(u32 f, Saved* s) {
    const Demo d = demo_for(f);
    s->mode = GAME_MODE, s->map = GAME_MAP, s->stage = DEMO_STAGE, s->sub = DEMO_SUB;
    s->position = WORD(DEMO_POSITION), s->input = WORD(DEMO_INPUT), s->count = WORD(DEMO_COUNT);
    s->camera_object = WORD(CAMERA_OBJECT), s->holder = WORD(CAMERA_HOLDER), s->player = WORD(PLAYER_TABLE);
    s->gs = WORD(GS_WORD), s->remap[0] = WORD(STICK_REMAP), s->remap[1] = WORD(STICK_REMAP + 4);
    for (u32 i = 0; i < 8; i++) {
        s->table[i] = WORD(CAMERA_TABLE + 4 * i);
        WORD(CAMERA_TABLE + 4 * i) = (u32)camera_records[i];
    }
    GAME_MODE = d.mode, GAME_MAP = d.map, DEMO_STAGE = 0, DEMO_SUB = d.sub;
    WORD(DEMO_POSITION) = (u32)d.position, WORD(DEMO_INPUT) = TG_DEMO_RECORDS, WORD(DEMO_COUNT) = f * 2;
    WORD(CAMERA_OBJECT) = (u32)camera_object, WORD(CAMERA_HOLDER) = (u32)camera_holder;
    WORD(PLAYER_TABLE) = (u32)player;
    WORD(GS_WORD) = float_word(1.0f / 30.0f);
    WORD(STICK_REMAP) = float_word(0.125f * (float)(f % 8)), WORD(STICK_REMAP + 4) = float_word(-0.5f);
}

static void leave(const Saved* s) {
    GAME_MODE = s->mode, GAME_MAP = s->map, DEMO_STAGE = s->stage, DEMO_SUB = s->sub;
    WORD(DEMO_POSITION) = s->position, WORD(DEMO_INPUT) = s->input, WORD(DEMO_COUNT) = s->count;
    WORD(CAMERA_OBJECT) = s->camera_object, WORD(CAMERA_HOLDER) = s->holder;
    /* The road's first frame puts its own player in the table meanwhile: that one stays. */
    if (WORD(PLAYER_TABLE) == (u32)player) {
        WORD(PLAYER_TABLE) = s->player;
    }
    WORD(GS_WORD) = s->gs, WORD(STICK_REMAP) = s->remap[0], WORD(STICK_REMAP + 4) = s->remap[1];
    for (u32 i = 0; i < 8; i++) {
        WORD(CAMERA_TABLE + 4 * i) = s->table[i];
    }
}

#define ROAD_WORD(offset) (*(volatile u32*)(TG_ROAD_ADDRESS + (offset)))

/* The demo's words stand from before the model frame to the end of its frame entry, and again around the
 * chain after the frame; the model frame itself (whose code is left as it is) runs under the words before
 * them. */
static void road_demo_chain(u32 f);
static Saved entry_saved;
static u32 entry_frame;

static u32 next_demo_frame(void) {
    const u32 frame = ROAD_WORD(TG_ROAD_FRAMES) + 1;
    return (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_DEMO) && frame <= ROAD_WORD(TG_ROAD_WANTED) ? frame : 0;
}

static void write_entry_ledger(u32 f) {
    const Demo d = demo_for(f);
    LEDGER(f, FIELD_FRAME) = f;
    LEDGER(f, FIELD_MODE) = (u32)(s32)d.mode;
    LEDGER(f, FIELD_STAGE_SUB) = d.sub;
    LEDGER(f, FIELD_MAP) = (u32)(s32)d.map;
    LEDGER(f, FIELD_POSITION) = (u32)d.position;
    LEDGER(f, FIELD_PLAYER) = (u32)player;
    LEDGER(f, FIELD_POS_X) = float_word(position[0]);
    LEDGER(f, FIELD_POS_Y) = float_word(position[1]);
    LEDGER(f, FIELD_POS_Z) = float_word(position[2]);
    LEDGER(f, FIELD_YAW) = float_word(facing[0]);
    LEDGER(f, FIELD_VEL_X) = movement[0x10 / 4];
    LEDGER(f, FIELD_VEL_Z) = movement[0x18 / 4];
    LEDGER(f, FIELD_TSPD) = movement[0x3C / 4];
    LEDGER(f, FIELD_STATE) = (u32)move_state[1];
    LEDGER(f, FIELD_GS) = float_word(1.0f / 30.0f);
    LEDGER(f, FIELD_CAM_X) = float_word(camera_object[0]);
    LEDGER(f, FIELD_CAMCTRL) = camera_records[2][0x1C / 4];
    LEDGER(f, FIELD_SEL) = player[0x184 / 4];
}

void road_demo_before(void) {
    const u32 f = next_demo_frame();
    if (f == 0) {
        return;
    }
    if (f == 1) {
        setup();
    }
    move(f);
    enter(f, &entry_saved);
    entry_frame = f;
}

void road_demo_after_entry(void) {
    if (entry_frame == 0) {
        return;
    }
    if (entry_frame <= TG_DEMO_MAX_FRAMES) {
        write_entry_ledger(entry_frame);
    }
    leave(&entry_saved);
}

void road_demo_after(void) {
    const u32 f = entry_frame;
    entry_frame = 0;
    if (f != 0 && ROAD_WORD(TG_ROAD_FRAMES) == f) {
        road_demo_chain(f);
    }
}

/* The button ring: the ring index of a button, then bit 0 of that ring slot's word. */
FIXED_ROUTINE(800BCE84) u32 road_button_ring(u32* object, u32 button) {
    const u32 ring = ((volatile u8*)object)[8 + button];
    return object[(ring * 56 + button * 4 + 0x24) / 4] & 1u;
}

/* The input object's enable writer and init: bit 0 of the enable record's first word. */
FIXED_ROUTINE(80098140) u32 road_enable_write(u32* self, u32 id, u32 on) {
    u32* record = (u32*)self[0xA4 / 4];
    record[0] = on ? record[0] | 1u : record[0] & ~1u;
    return id;
}

FIXED_ROUTINE(8009811C) u32 road_enable_init(u32* self) {
    u32* record = (u32*)self[0xA4 / 4];
    record[0] = 0xFFFFFFFEu;
    return 0;
}

u32 road_enable_test(u32 self, u32 id);         /* road_enable.c */
void dev_set_heading(u32 object, u32 yaw_bits); /* dev_fixture.c */

FIXED_ROUTINE(80097B70) u32 road_rotate_left(u32* self) {
    return self[0x10 / 4] % 2;
}

FIXED_ROUTINE(80097B94) u32 road_rotate_right(u32* self) {
    return self[0x10 / 4] % 3 == 0 ? 0x100u : 0;
}

/* Whether the player fires an egg this frame: every fourth. */
FIXED_ROUTINE(80097C3C) u32 road_shoot_egg(u32* self) {
    return self[0x10 / 4] % 4 == 0 ? 1u : 0u;
}

FIXED_ROUTINE(800A4338) u32 road_camera_step(u32 a0, u32 a1, u32 a2) {
    return a0 + a1 + a2;
}

FIXED_ROUTINE(80110EFC) u32 road_node_efc(u32* node, u32 value) {
    node[0x60 / 4] = value;
    return 0;
}

FIXED_ROUTINE(80110E00) u32 road_node_e00(u32* node, u32 value) {
    node[0x64 / 4] = value << 8;
    return 0;
}

/* The node turn: the turn in f12 (the caller puts it there), node in a0. */
FIXED_ROUTINE(801111D0) u32 road_node_turn(u32* node) {
    float turn;
    __asm__ volatile("mov.s %0, $f12" : "=f"(turn));
    node[0x68 / 4] = float_word(turn);
    return turn > 0.0f ? 1u : 0u;
}

/* A square root by halving steps, enough for the chain's lengths. */
FIXED_ROUTINE(8002DCA0) float road_sqrt(float x) {
    float r = x > 1.0f ? x : 1.0f;
    for (u32 i = 0; i < 12; i++) {
        r = 0.5f * (r + x / r);
    }
    return r;
}

/* The vector copy the setters use, returning the length's bits. */
FIXED_ROUTINE(800EE7F8) u32 road_copy_vector(float* dst, const float* src) {
    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    return float_word(road_sqrt(src[0] * src[0] + src[1] * src[1] + src[2] * src[2]));
}

FIXED_ROUTINE(80110770) u32 road_set_74(u32* node, const float* src) {
    return road_copy_vector((float*)&node[0x74 / 4], src);
}

FIXED_ROUTINE(80110790) u32 road_set_80(u32* node, const float* src) {
    return road_copy_vector((float*)&node[0x80 / 4], src);
}

FIXED_ROUTINE(801108A0) u32 road_node_update(u32* node) {
    node[0x64 / 4] += 1;
    return node[0x64 / 4];
}

/* The record step: the record's eye into the first vector, its src2 into the second. */
FIXED_ROUTINE(8010FFB0) u32 road_record_step(u32* holder, float* eye, float* src2) {
    const float* record = (const float*)holder[0];
    for (u32 i = 0; i < 3; i++) {
        eye[i] = record[i];
        src2[i] = record[6 + i];
    }
    return 0;
}

/* The camera update's call sites: each leaves a mark of its own in the node. */
FIXED_ROUTINE(800A8E9C) u32 road_camera_entry(u32* node) {
    node[0x40 / 4] += 1;
    return node[0x40 / 4];
}

#define CAMERA_SITE(address, name, mark)                                                                     \
    FIXED_ROUTINE(address) u32 name(u32* node) {                                                             \
        node[0x44 / 4] = mark;                                                                               \
        return 0;                                                                                            \
    }
CAMERA_SITE(8010FC38, road_camera_site_fc38, 1)
CAMERA_SITE(8010FE14, road_camera_site_fe14, 2)
CAMERA_SITE(800EFA4C, road_camera_site_efa4c, 3)
CAMERA_SITE(80110970, road_camera_site_10970, 4)
CAMERA_SITE(8010FE34, road_camera_site_fe34, 5)
CAMERA_SITE(800A9318, road_camera_site_a9318, 6)
#undef CAMERA_SITE

/* Demo 5's camera: a record's eye and src2 out, a vector pair, the angles of a vector, an angle step, a
 * vector step, the record writer and the yaw store. */
FIXED_ROUTINE(800CA8B4) u32 road_record_out(const u32* record, u32* eye, u32* src2) {
    for (u32 i = 0; i < 3; i++) {
        eye[i] = record[i];
        src2[i] = record[6 + i];
    }
    return 0;
}

FIXED_ROUTINE(800E1A58) u32 road_vector_pair(const float* a, float* b) {
    b[1] += a[1];
    return 0;
}

FIXED_ROUTINE(800F1A88) u32 road_vector_angles(const float* in, float* out) {
    out[0] = in != 0 ? in[1] : 0.0f;
    out[1] = in != 0 ? in[0] : 0.0f;
    return 0;
}

FIXED_ROUTINE(800F1738) float road_angle_step(float current, float target, u32 step) {
    return current + (target - current) / (float)(step + 1);
}

FIXED_ROUTINE(800EEBF0) u32 road_vector_step(float* dst, const float* direction, u32 radius_bits, u32 a3) {
    if (((u32)dst & 3) != 0) {
        return a3;
    }
    union {
        u32 u;
        float f;
    } radius = {radius_bits};
    dst[0] = direction[0] * radius.f, dst[1] = direction[1] * radius.f, dst[2] = radius.f;
    return a3;
}

FIXED_ROUTINE(800CA628) u32 road_record_write(u32* dst, const u32* src, const u32* src2) {
    dst[0x1C / 4] = src2[1] ^ src[0];
    return 0;
}

FIXED_ROUTINE(80116218) u32 road_yaw_store(const u32* s0, u32* s1) {
    const u32* node = (const u32*)s0[1];
    union {
        u32 u;
        float f;
    } yaw = {node[0x50 / 4]};
    yaw.f += 1.0f;
    s1[1] = yaw.u;
    return 0;
}

/* The p60 writers (on a node of their own, whose +0x60 is the p60 object), the angle members, the checks
 * and the vector sum. */
static u32 p60_object[0x24 / 4];
static u32 p60_node[0x64 / 4];
static float operand_record[4];

FIXED_ROUTINE(80112A84) u32 road_p60_writer(u32* node) {
    u32* p60 = (u32*)node[0x60 / 4];
    p60[0] += 1;
    return 0;
}

FIXED_ROUTINE(80112D08) u32 road_p60_write(u32* node, u32 mode, u32 target_bits, u32 step_bits) {
    u32* p60 = (u32*)node[0x60 / 4];
    p60[1] = target_bits ^ step_bits;
    p60[2] = mode;
    return 0;
}

FIXED_ROUTINE(80112D90) u32 road_p60_set_c(u32* node, u32 value, u32 a2, u32 a3) {
    u32* p60 = (u32*)node[0x60 / 4];
    p60[0x0C / 4] = (value << 16) | (a2 & 0xFFFFu);
    return a3;
}

FIXED_ROUTINE(800F1DCC) float road_angle_difference(float a, float b) {
    return a - b;
}

FIXED_ROUTINE(801125E8) float road_operand_b(const u32* s0) {
    const float* t6 = (const float*)s0[0x4C / 4];
    return 2.0f * t6[3];
}

FIXED_ROUTINE(800EFD24) float road_angle_wrap(float angle) {
    return angle < 0.0f ? angle + 360.0f : angle;
}

FIXED_ROUTINE(800EF214) u32 road_cartesian(u32* dst, u32 pitch_bits, u32 yaw_bits, u32 radius_bits) {
    dst[0] = pitch_bits, dst[1] = yaw_bits, dst[2] = radius_bits;
    return 0;
}

FIXED_ROUTINE(80112E84) u32 road_check_parity(u32 value) {
    return value & 1u;
}

FIXED_ROUTINE(8011349C) u32 road_check_eye(const float* target, const float* eye) {
    return target[0] > eye[0] ? 1u : 0u;
}

FIXED_ROUTINE(800FAB50)
u32 road_check_sphere(const float* a, const float* b, u32 a2, u32 a3, u32 radius_bits) {
    (void)a, (void)b, (void)a2, (void)a3;
    return radius_bits != 0 ? 0x51u : 0u;
}

FIXED_ROUTINE(800C6A7C) u32 road_check_segment(const float* a, const float* b, u32 a2, u32 a3) {
    (void)a, (void)b;
    return a2 + a3;
}

FIXED_ROUTINE(800EE780) u32 road_vector_sum(float* dst, const float* a, const float* b, u32 a3) {
    if (((u32)dst & 3) != 0) {
        return a3;
    }
    dst[0] = a[0] + b[0], dst[1] = a[1] + b[1], dst[2] = a[2] + b[2];
    return a3;
}

typedef float (*TwoFloats)(float a, float b);
typedef float (*OneFloat)(float a);
static TwoFloats volatile angle_difference = road_angle_difference;
static OneFloat volatile angle_wrap = road_angle_wrap;
static float sum_out[3];

/* The game's random routines: steps of its linear congruential generator over the random word. */
#define RANDOM_WORD (*(volatile u32*)0x8012C7F0u)
static __attribute__((noinline)) u32 random_steps(u32 steps) {
    u32 state = RANDOM_WORD;
    for (u32 i = 0; i < steps; i++) {
        state = state * 1664525u + 1013904223u;
    }
    RANDOM_WORD = state;
    return state;
}

FIXED_ROUTINE(800DC090) u32 road_random_twice(void) {
    return random_steps(2);
}

FIXED_ROUTINE(800DC0C0) float road_random_float(void) {
    return (float)(random_steps(1) >> 8) * (1.0f / 16777216.0f);
}

/* The object test of the game-layer scene (scene_game_layer.c), once a chain before the random calls,
 * inside an object pass of the game's: the random rows count its calls. The pass tests a point just past
 * the right plane of the game-layer scene's camera, which the game rejects and the widened planes of a
 * wide window take in. */
u32 layer_object_test(const u8* camera, const float* p, float radius);
void layer_camera_planes(u8* camera);
#define FRUSTUM_RECORD_WORDS 59u /* a whole camera record, its aspect word at +0xE8 */
static float frustum_record[FRUSTUM_RECORD_WORDS];
static const float frustum_point[3] = {12.0f, 0.0f, -10.0f};

/* The game's object pass of the attract demo, here for one object. */
FIXED_ROUTINE(8011447C) u32 road_object_pass(const u8* camera, const float* p) {
    return layer_object_test(camera, p, 0.5f);
}

typedef float (*StepCall)(float current, float target, u32 step);
static StepCall volatile angle_step = road_angle_step;
static float eye_out[3], src2_out[3], pair_a[3], pair_b[3], angles[2], step_out[3], yaw_input[2];

typedef u32 (*TurnCall)(u32* node);
static TurnCall volatile node_turn = road_node_turn;

void road_egg_chain(u32* player, u32 f);

/* The player's target-speed store: its movement record's word +0x3C. */
FIXED_ROUTINE(8009B9B0) void road_set_target_speed(u32* object, u32 speed_bits) {
    u32* record = (u32*)object[0xC8 / 4];
    record[0x3C / 4] = speed_bits;
}

void dev_set_state(u32 object, u32 state); /* dev_fixture.c */

/* Demo 8's calls: the player's target speed, another object's, the player's movement state. */
static u32 other_object[0xD0 / 4];
static u32 other_movement[0x40 / 4];
static void road_demo8_calls(u32 f) {
    other_object[0xC8 / 4] = (u32)other_movement;
    road_set_target_speed(player, float_word(2.5f));
    road_set_target_speed(other_object, float_word(1.0f));
    dev_set_state((u32)player, (f + 3) % 7);
}

/* The overlays the demo calls through the game's stubs (overlays.c, overlay_stubs.S). */
u32 overlay_call_539_0(float* actor);
u32 overlay_call_698_0(u32* ticks);
u32 overlay_call_781_3(u32* node);
u32 overlay_call_783_0(u32* node);
u32 overlay_call_785_1(u32* node);
u32 overlay_call_837_3(u32 actor);
static u32 demo_ticks[1];
static float egg_actor[0x70 / 4];

/* Demo 4's camera overlays (the pivot, then the other two), the egg and hit overlays, and last the demo's
 * tick. */
static void road_demo_overlays(u32 sub) {
    if (sub == 4) {
        overlay_call_781_3(camera_node);
        overlay_call_783_0(camera_node);
        overlay_call_785_1(camera_node);
    }
    overlay_call_539_0(egg_actor);
    overlay_call_837_3((u32)egg_actor);
    overlay_call_698_0(demo_ticks);
}

static void road_demo_chain(u32 f) {
    Saved saved;
    enter(f, &saved);
    ((volatile u8*)ring_object)[8 + f % 4] = (u8)(f % 3);
    ring_object[((f % 3) * 56 + (f % 4) * 4 + 0x24) / 4] = f;
    input_object[0x10 / 4] = f;
    const u32 ring = road_button_ring(ring_object, f % 4);
    if (f % 5 == 0) {
        road_enable_init(input_object);
    }
    const u32 before = enable_record[0];
    road_enable_write(input_object, f % 32, f % 2);
    const u32 after = enable_record[0];
    const u32 enabled = road_enable_test((u32)input_object, f % 32);
    const u32 left = road_rotate_left(input_object);
    const u32 right = road_rotate_right(input_object);
    road_shoot_egg(input_object);
    road_camera_step(f, 2 * f, 3 * f);
    road_node_efc(camera_node, f);
    road_node_e00(camera_node, f);
    const float turn = (float)f / 8.0f - 4.0f;
    __asm__ volatile("mov.s $f12, %0" : : "f"(turn) : "$f12");
    node_turn(camera_node);
    road_set_74(camera_node, vector);
    road_set_80(camera_node, vector);
    road_node_update(camera_node);
    road_record_step(record_holder, (float*)&camera_node[0x10 / 4], (float*)&camera_node[0x1C / 4]);
    road_record_write(camera_node, (u32*)vector, camera_records[2]);
    road_record_out(camera_records[2], (u32*)eye_out, (u32*)src2_out);
    road_record_out(camera_records[2], (u32*)eye_out, (u32*)src2_out);
    pair_a[1] = 0.5f * (float)f;
    road_vector_pair(pair_a, pair_b);
    road_vector_angles(vector, angles);
    road_vector_angles(0, angles);
    angle_step((float)f, 90.0f, 2);
    road_vector_step((float*)((u32)step_out + 2), vector, float_word(2.0f), 0);
    road_vector_step(step_out, vector, float_word(2.0f), 0);
    road_yaw_store(camera_sub, (u32*)yaw_input);
    layer_camera_planes((u8*)frustum_record);
    frustum_record[0xE8 / 4] = 4.0f / 3.0f;
    road_object_pass((const u8*)frustum_record, frustum_point);
    view_sphere_test(frustum_point, 0.5f);
    road_random_float();
    road_random_twice();
    road_egg_chain(player, f);
    dev_set_heading((u32)player, float_word(facing[0]));
    p60_node[0x60 / 4] = (u32)p60_object;
    road_p60_writer(p60_node);
    road_p60_write(p60_node, f % 3, float_word((float)f), float_word(0.5f));
    road_p60_set_c(p60_node, f, 2 * f, 0);
    angle_difference((float)f, 10.0f);
    operand_record[3] = (float)f;
    camera_sub[0x4C / 4] = (u32)operand_record;
    road_operand_b(camera_sub);
    angle_wrap(-(float)f);
    road_cartesian((u32*)step_out, float_word(1.5f), float_word((float)f), float_word(100.0f));
    road_check_parity(f);
    road_check_eye(vector, eye_out);
    road_check_sphere(vector, eye_out, f, 0, float_word(0.25f * (float)f));
    road_check_segment(vector, eye_out, f, 7);
    road_vector_sum((float*)((u32)sum_out + 1), vector, pair_b, 0);
    road_vector_sum(sum_out, vector, pair_b, 0);
    road_camera_entry(camera_node);
    road_camera_entry(camera_node);
    road_camera_site_fc38(camera_node);
    road_camera_site_fe14(camera_node);
    road_camera_site_efa4c(camera_node);
    road_camera_site_10970(camera_node);
    road_camera_site_fe34(camera_node);
    road_camera_site_a9318(camera_node);
    layer_camera_update((u8*)camera_node);
    if (DEMO_SUB == 8) {
        road_demo8_calls(f);
    }
    road_demo_overlays(DEMO_SUB);
    if (f <= TG_DEMO_MAX_FRAMES) {
        LEDGER(f, FIELD_RING) = ring;
        LEDGER(f, FIELD_ENABLE_BEFORE) = before;
        LEDGER(f, FIELD_ENABLE_AFTER) = after;
        LEDGER(f, FIELD_ENABLED) = enabled;
        LEDGER(f, FIELD_LEFT) = left;
        LEDGER(f, FIELD_RIGHT) = right;
    }
    leave(&saved);
}
