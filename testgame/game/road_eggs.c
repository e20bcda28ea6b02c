/* The road's eggs (testgame/model_road.h, TG_ROAD_DEMO): the game's egg setup, fire, update and move
 * routines, the sweep that looks for what an egg hits and the target update, called once per demo frame at
 * the end of the camera input chain. An egg record: word 0 a mark with the egg's slot, words 1-3 its
 * position and 4-6 its direction (floats), word 7 its age.
 *
 * The sweep 0x800CD820 (egg, from, egg + 4, radius 38) asks the egg's cell 0x800BE444 (egg), the first and
 * end entry of the candidate list 0x800E9E88 and 0x800E9EB4 (list), the list object 0x80106790 of each
 * candidate whose id is an address and its distance 0x8008A018 (object, egg + 4), a cell word 0x800EC3C4,
 * the segment 0x800CD6B4 (egg, from, f, out, fifth argument f + 5), the end 0x800CB854 and last the
 * squared distance 0x800EEB40 (from, egg + 4, scene_game_layer.c); it answers the first candidate's id. A second sweep with radius 12 follows. The candidates: three ids of kind 1649 (flags
 * 1, 3 and 0; slots 2, 1 and 0) and one entry whose id is no address. The target update 0x800FF62C keeps a
 * frame of 88 bytes around its call of 0x80100368 (the target's actor slot), and the chain then changes
 * the slot's word at +0x10. At demo position 355 a copy of the fired egg is updated at a new address. */
#include "game.h"

#define EGG_WORDS (0x190 / 4)
#define WORD(address) (*(volatile u32*)(address))
#define HALF(base, offset) (*(volatile u16*)((u32)(base) + (offset)))
#define DEMO_POSITION 0x8012D5B8u
#define ACTOR_ARRAY 0x80136EE0u
#define ACTOR_SIZE 156u
#define TARGET_KIND 1649u

static u32 eggs[2][EGG_WORDS];
static u32 stray_egg[EGG_WORDS]; /* an egg no fire returned */
static u32 moved_egg[EGG_WORDS]; /* a fired egg copied elsewhere */

/* The candidates: ids (+0x14 kind, +0x18 flags, +0x1A slot << 5, +0x28 the list object), list objects, the
 * list's entries (id, 0, a word of its own) and the list record (first, end). */
static u32 list_ids[3][0x30 / 4];
static u32 list_objects[3][0x68 / 4];
static u32 sweep_entries[4][3];
static u32 sweep_list[2];
static u32 cell[8];
static u32 segment_out[3];
/* The actor array: its header (size, first, end) and four actors. */
static u32 actor_header[3];
static u32 actors[4][ACTOR_SIZE / 4];

static float word_float(u32 word) {
    union {
        u32 w;
        float f;
    } u = {word};
    return u.f;
}

/* The setup answers 2 x kind + frame and touches nothing. */
FIXED_ROUTINE(80084A60) u32 road_egg_setup(u32* owner, u32 kind, u32 frame, u32 unused) {
    (void)owner, (void)unused;
    return 2 * kind + frame;
}

/* The fire fills slot (frame % 2) from the two vectors and answers it. */
FIXED_ROUTINE(800871F0) u32* road_egg_fire(u32* owner, const u32* from, const u32* direction, u32 frame) {
    (void)owner;
    u32* egg = eggs[frame % 2];
    egg[0] = 0xE6600000u | (frame % 2);
    for (u32 i = 0; i < 3; i++) {
        egg[1 + i] = from[i];
        egg[4 + i] = direction[i];
    }
    egg[7] = 0;
    return egg;
}

FIXED_ROUTINE(8008A3C0) u32 road_egg_update(u32* egg) {
    return ++egg[7];
}

FIXED_ROUTINE(8008A480) u32 road_egg_move(u32* egg) {
    for (u32 i = 0; i < 3; i++) {
        egg[1 + i] = float_word(word_float(egg[1 + i]) + word_float(egg[4 + i]));
    }
    return 0;
}

/* The egg's cell: its first six words, each crossed with its index. */
FIXED_ROUTINE(800BE444) u32* road_sweep_cell(const u32* egg) {
    for (u32 i = 0; i < 6; i++) {
        cell[i] = egg[i] ^ (0x100u * i);
    }
    return cell;
}

FIXED_ROUTINE(800E9E88) u32* road_sweep_first(const u32* list) {
    return (u32*)list[0];
}

FIXED_ROUTINE(800E9EB4) u32* road_sweep_end(const u32* list) {
    return (u32*)list[1];
}

u32 two_list_object(u32 id); /* scene_two_player_objects.c: the word at id + 0x28 */
float layer_model_distance(const u32* from, const u32* to); /* scene_game_layer.c */

FIXED_ROUTINE(8008A018) float road_egg_distance(const u32* object, const u32* at) {
    return (float)(object[0x64 / 4] & 0xFFu) + word_float(at[0]);
}

FIXED_ROUTINE(800EC3C4) u32* road_sweep_cell_at(u32 index) {
    return &cell[index & 1u];
}

FIXED_ROUTINE(800CD6B4) float road_sweep_segment(u32 egg, const u32* from, u32 frame, u32* out, u32 fifth) {
    (void)egg;
    for (u32 i = 0; i < 3; i++) {
        out[i] = from[i] + fifth;
    }
    return word_float(from[0]) * 2.0f + (float)frame;
}

FIXED_ROUTINE(800CB854) void road_sweep_done(void) {}

FIXED_ROUTINE(800CD820) u32 road_egg_sweep(u32* egg, const u32* from, const u32* at, float radius) {
    (void)radius;
    road_sweep_cell(egg);
    const u32* first = road_sweep_first(sweep_list);
    const u32* end = road_sweep_end(sweep_list);
    for (const u32* e = first; e < end; e += 3) {
        if ((e[0] & 0x80000000u) != 0) {
            road_egg_distance((const u32*)two_list_object(e[0]), at);
        }
    }
    road_sweep_cell_at(egg[7]);
    road_sweep_segment((u32)egg, from, egg[7], segment_out, egg[7] + 5);
    road_sweep_done();
    layer_model_distance(from, at);
    return first[0];
}

u32 road_target_update(u32 slot); /* road_target.S */

static void lay_out_candidates(u32 f) {
    static const u16 flags[3] = {1, 3, 0};
    for (u32 i = 0; i < 3; i++) {
        HALF(list_ids[i], 0x14) = TARGET_KIND;
        HALF(list_ids[i], 0x18) = flags[i];
        HALF(list_ids[i], 0x1A) = (u16)((2 - i) << 5);
        list_ids[i][0x10 / 4] = 0x1D000000u | (i << 8) | f;
        list_ids[i][0x28 / 4] = (u32)list_objects[i];
        list_objects[i][0x64 / 4] = 0x0B000000u | (i << 16) | f;
        sweep_entries[i][0] = (u32)list_ids[i];
        sweep_entries[i][2] = 0x80u * i + f;
    }
    sweep_entries[3][0] = 0x123u;
    sweep_entries[3][2] = f;
    sweep_list[0] = (u32)sweep_entries[0];
    sweep_list[1] = (u32)sweep_entries[4];
    actor_header[0] = ACTOR_SIZE;
    actor_header[1] = (u32)actors[0];
    actor_header[2] = (u32)actors[4];
    for (u32 a = 0; a < 4; a++) {
        for (u32 i = 0; i < ACTOR_SIZE / 4; i++) {
            actors[a][i] = (a << 24) | (i << 8) | (f & 0xFFu);
        }
    }
    WORD(ACTOR_ARRAY) = (u32)actor_header;
}

void road_egg_chain(u32* player, u32 f) {
    static u32 from[3], direction[3];
    from[0] = float_word((float)f), from[1] = float_word(2.0f), from[2] = float_word(3.0f);
    direction[0] = float_word(1.0f), direction[1] = 0, direction[2] = float_word(-0.5f);
    lay_out_candidates(f);
    road_egg_setup(player, 5, f, 0);
    /* the frame goes in a3, which is no address */
    u32* egg = road_egg_fire(player, from, direction, f);
    road_egg_update(egg);
    road_egg_move(egg);
    road_egg_update(stray_egg);
    road_egg_sweep(egg, from, &egg[1], 38.0f);
    road_egg_sweep(egg, from, &egg[1], 12.0f);
    if (WORD(DEMO_POSITION) == 355) {
        for (u32 i = 0; i < EGG_WORDS; i++) {
            moved_egg[i] = egg[i];
        }
        road_egg_update(moved_egg);
    }
    road_target_update((u32)actors[2]);
    actors[2][0x10 / 4] = f ^ 0x5A5Au;
}
