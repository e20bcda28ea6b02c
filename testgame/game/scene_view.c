/* The view scene: the game's map-piece box test, its view-projection build with the routines the build
 * calls, and its geometry-node draw with the node sphere test, over the game-layer scene's camera record
 * (scene_game_layer.c) at the real game's addresses. The host compares the values with what the player's
 * aspect setting must give. Without the game layer every routine answers for itself.
 *
 * Values, in order:
 *   0 the map pieces the box test accepts in the attract demo (game mode 5), one bit each: piece i is the
 *     cube of half side 0.75 around the game-layer scene's object i
 *   1 those it accepts in gameplay (game mode 3)
 *   2 word 0 of the projection the build writes in gameplay on map 395 (the integer halves of its first
 *     two entries), 3 its word 8 (their fraction halves)
 *   4 the bytes the build moved the display-list cursor by (high half) and the matrix cursor by (low half)
 *   5 the first word of the command the reload routine writes after the build, 6 its second word less the
 *     physical address of the build's matrices
 *   7 and 8 the same after the reset routine, the second word as it stands
 *   9 the geometry nodes the node draw draws in the attract demo, one bit each (node i a sphere of radius
 *     0.5 at object i), 10 the nodes whose piece is drawn after the node draw refused the node
 */
#include "game.h"

#define GAME_MODE (*(volatile u16*)0x80127632u)
#define MAP_NUMBER (*(volatile u16*)0x80127640u)
#define ACTIVE_CAMERA (*(volatile u32*)0x8012D500u)
#define RELOAD_FROM_SEGMENT (*(volatile u32*)0x8012D508u)
#define RESET_WORD (*(volatile u32*)0x8012D554u)
#define THIRD_MATRIX (*(volatile u32*)0x8012D558u)
#define ROAD_CURSOR (*(volatile u32*)TG_ROAD_CURSOR_WORD)
#define ROAD(offset) (*(volatile u32*)(TG_ROAD_ADDRESS + (offset)))

#define WIDE_MAP 395u
#define CAMERA_BYTES 0x168u
#define CAMERA_ROTATION 0xA4u
#define CAMERA_SCALE 0x164u
#define POOL_BYTES 0x140u
#define LIST_BYTES 32u
#define NORMALISATION 0x1234u
#define PIECES 32u
#define PIECE_HALF 0.75f
#define NODES 16u
#define NODE_RESOURCE 0x77u
#define PIECE_MARK 0x100u

#define PERSP_NORM 0xDB0E0000u
#define LOAD_PROJECTION 0xDA380007u
#define MUL_PROJECTION 0xDA380005u
#define LOAD_MODEL_VIEW 0xDA380003u

u32 road_node_tuple(const u32* model, const void* node);

static u8 camera[CAMERA_BYTES] __attribute__((aligned(8)));

static u32 physical(const void* address) {
    return (u32)address & 0x1FFFFFFFu;
}

/* The game's box test of a map piece: culled as soon as the box's corner nearest to one of the camera's
 * four planes lies on its outer side. */
FIXED_ROUTINE(800CAA24) u32 view_box_test(const u8* record, const float* lo, const float* hi) {
    const volatile float* planes = (const volatile float*)record + 9;
    for (u32 plane = 0; plane < 4; plane++) {
        const volatile float* n = planes + 4 * plane;
        float nearest = 0.0f;
        for (u32 axis = 0; axis < 3; axis++) {
            nearest += n[axis] * (n[axis] >= 0.0f ? lo[axis] : hi[axis]);
        }
        if (nearest + n[3] >= 0.0f) {
            return 0;
        }
    }
    return 1;
}

/* The camera's perspective, built for 16:9 (m11 / m00 = 16 / 9), and its normalisation. */
FIXED_ROUTINE(800CB124) u32 view_perspective(const u8* record, float* m) {
    (void)record;
    for (u32 i = 0; i < 16; i++) {
        m[i] = 0.0f;
    }
    m[0] = 0.75f;
    m[5] = 1.3333334f;
    m[10] = -1.0f;
    m[11] = -1.0f;
    m[14] = -2.0f;
    return NORMALISATION;
}

FIXED_ROUTINE(800CA6E8) float view_camera_scale(const u8* record) {
    return *(const volatile float*)(record + CAMERA_SCALE);
}

/* Steps of the build whose effects stay in the game's own memory. */
static u32 scale_steps;

FIXED_ROUTINE(800E443C) void view_scale_step(float* m, float* v, float scale) {
    (void)m, (void)v, (void)scale;
    scale_steps++;
}

FIXED_ROUTINE(80018BC4) u32 view_second_scale(void) {
    return 0;
}

/* An identity matrix in the console's fixed-point format. */
FIXED_ROUTINE(8002EF3C) void view_identity(u32* m) {
    for (u32 i = 0; i < 16; i++) {
        m[i] = 0;
    }
    m[0] = m[5] = 0x00010000u;
    m[2] = m[7] = 0x00000001u;
}

__attribute__((noinline)) static void put_fixed(u32* dest, const float* m) {
    for (u32 i = 0; i < 16; i += 2) {
        const u32 a = (u32)(s32)(m[i] * 65536.0f);
        const u32 b = (u32)(s32)(m[i + 1] * 65536.0f);
        dest[i / 2] = (a & 0xFFFF0000u) | (b >> 16);
        dest[8 + i / 2] = (a << 16) | (b & 0xFFFFu);
    }
}

__attribute__((noinline)) static void put_command(u32* at, u32 first, u32 second) {
    at[0] = first;
    at[1] = second;
}

typedef struct {
    u32 list; /* the next free display-list command */
    u32 pool; /* the next free matrix */
} BuildArgs;

/* The game's own build: the camera's projection as it stands, no view. */
FIXED_ROUTINE(800E44FC) void view_build(BuildArgs* args) {
    float p[16];
    const u32 norm = view_perspective((const u8*)ACTIVE_CAMERA, p);
    u32* pool = (u32*)args->pool;
    u32* list = (u32*)args->list;
    args->pool += POOL_BYTES;
    args->list += LIST_BYTES;
    put_fixed(pool, p);
    THIRD_MATRIX = (u32)(pool + 0x20);
    put_command(list, PERSP_NORM, norm);
    put_command(list + 2, LOAD_PROJECTION, physical(pool));
    put_command(list + 4, LOAD_MODEL_VIEW, physical(pool));
    put_command(list + 6, LOAD_MODEL_VIEW, physical(pool));
}

FIXED_ROUTINE(800E4628) void view_reset(void) {
    RESET_WORD = 0;
    THIRD_MATRIX = 0;
}

FIXED_ROUTINE(800E4640) void view_reload(u32* cursor) {
    put_command((u32*)*cursor, LOAD_PROJECTION, THIRD_MATRIX & 0x1FFFFFFFu);
    *cursor += 8;
}

/* The geometry nodes: what the draw records, the sphere the node test takes, and the offset of the node's
 * piece, which the game layer draws when it finds the node on screen after the game refused it. */
typedef struct {
    u32 index;    /* +0x00 */
    float radius; /* +0x04 */
    u32 pad[2];
    s16 piece; /* +0x10 */
    u16 pad2;
    float position[3]; /* +0x14 */
    u32 piece_index;   /* +0x20 */
} GeometryNode;

/* The game's sphere test of a node against the active camera. */
FIXED_ROUTINE(800E3E8C) u32 view_sphere_test(const float* p, float radius) {
    return camera_sphere_inside((const u8*)ACTIVE_CAMERA, p, radius);
}

/* The game's draw of one geometry node (a0 the model, a1 the node): drawn when its sphere is on screen. */
FIXED_ROUTINE(800DDDC4) u32 view_geometry_node(const u32* model, const GeometryNode* node) {
    if (!view_sphere_test(node->position, node->radius)) {
        return 0;
    }
    road_node_tuple(model, node);
    return 1;
}

static u32 boxes_accepted(void) {
    u32 accepted = 0;
    for (u32 i = 0; i < PIECES; i++) {
        float lo[3], hi[3];
        layer_object_position(i, lo);
        layer_object_position(i, hi);
        for (u32 axis = 0; axis < 3; axis++) {
            lo[axis] -= PIECE_HALF;
            hi[axis] += PIECE_HALF;
        }
        accepted |= view_box_test(camera, lo, hi) << i;
    }
    return accepted;
}

static void put_camera(void) {
    layer_camera_planes(camera);
    volatile float* rotation = (volatile float*)(camera + CAMERA_ROTATION);
    for (u32 i = 0; i < 16; i++) {
        rotation[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    *(volatile float*)(camera + CAMERA_SCALE) = 1.0f;
}

static void build_and_reload(void) {
    static u32 pool[POOL_BYTES / 4] __attribute__((aligned(8)));
    static u32 list[LIST_BYTES / 4 + 4] __attribute__((aligned(8)));
    static const float third[16] = {1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f};

    /* The build converts its third matrix through the model road's routine, whose cursor and ledger are
     * the road's own: both are put back. */
    u32 road_words[16];
    for (u32 i = 0; i < 16; i++) {
        road_words[i] = ROAD(TG_ROAD_FIXED + 4 * i);
    }
    const u32 road_calls = ROAD(TG_ROAD_ENTRY_COUNT);
    const u32 road_cursor = ROAD_CURSOR;
    ROAD_CURSOR = (u32)third;

    const u16 map = MAP_NUMBER;
    MAP_NUMBER = WIDE_MAP;
    GAME_MODE = 3;
    RELOAD_FROM_SEGMENT = 0;
    BuildArgs args = {(u32)list, (u32)pool};
    view_build(&args);
    MAP_NUMBER = map;
    scene_value(pool[0]);
    scene_value(pool[8]);
    scene_value(((args.list - (u32)list) << 16) | (args.pool - (u32)pool));
    CHECK(list[0] == PERSP_NORM && list[1] == NORMALISATION && list[2] == LOAD_PROJECTION);

    u32 cursor = (u32)(list + 8);
    view_reload(&cursor);
    scene_value(list[8]);
    scene_value(list[9] - physical(pool));
    view_reset();
    cursor = (u32)(list + 10);
    view_reload(&cursor);
    scene_value(list[10]);
    scene_value(list[11]);
    CHECK(cursor == (u32)(list + 12) && THIRD_MATRIX == 0);

    ROAD_CURSOR = road_cursor;
    ROAD(TG_ROAD_ENTRY_COUNT) = road_calls;
    for (u32 i = 0; i < 16; i++) {
        ROAD(TG_ROAD_FIXED + 4 * i) = road_words[i];
    }
}

/* The node draws of the attract demo, read back from the model road's ledger, which is put back. */
static void draw_nodes(void) {
    static const u32 model[4] = {0, 0, 0, NODE_RESOURCE};
    static GeometryNode nodes[NODES];
    for (u32 i = 0; i < NODES; i++) {
        nodes[i].index = i;
        nodes[i].radius = 0.5f;
        nodes[i].piece = (s16)((u32)&nodes[i].piece_index - (u32)&nodes[i]);
        layer_object_position(i, nodes[i].position);
        nodes[i].piece_index = PIECE_MARK + i;
    }
    const u32 road_calls = ROAD(TG_ROAD_ENTRY_COUNT);
    GAME_MODE = 5;
    u32 refused = 0;
    for (u32 i = 0; i < NODES; i++) {
        refused |= (view_geometry_node(model, &nodes[i]) ^ 1u) << i;
    }
    u32 drawn = 0, pieces = 0;
    const u32 calls = ROAD(TG_ROAD_ENTRY_COUNT);
    for (u32 n = road_calls; n < calls && n < TG_ROAD_MAX_ENTRIES; n++) {
        const u32 at = TG_ROAD_LEDGER + n * TG_ROAD_ENTRY_SIZE;
        const u32 index = ROAD(at + 12) >> 16;
        CHECK(ROAD(at) == 0x800DE2A4u && (ROAD(at + 12) & 0xFFFFu) == NODE_RESOURCE);
        if (index < PIECE_MARK) {
            drawn |= 1u << index;
        } else {
            pieces |= 1u << (index - PIECE_MARK);
        }
    }
    ROAD(TG_ROAD_ENTRY_COUNT) = road_calls;
    scene_value(drawn);
    scene_value(pieces);
    CHECK((drawn | refused) == (1u << NODES) - 1 && (drawn & refused) == 0);
    /* Only a refused node's piece is drawn again. */
    CHECK((pieces & drawn) == 0);
}

void scene_view(void) {
    const u16 mode = GAME_MODE;
    const u32 active = ACTIVE_CAMERA;
    put_camera();
    ACTIVE_CAMERA = (u32)camera;

    GAME_MODE = 5;
    const u32 demo = boxes_accepted();
    GAME_MODE = 3;
    const u32 gameplay = boxes_accepted();
    scene_value(demo);
    scene_value(gameplay);
    /* The game's own acceptances always stand, and gameplay widens its planes instead. */
    CHECK((demo & gameplay) == gameplay);

    build_and_reload();
    draw_nodes();
    if (!(config_bits() & TG_CONFIG_GAME_LAYER)) {
        CHECK(demo == gameplay);
    }

    ACTIVE_CAMERA = active;
    GAME_MODE = mode;
}
