/* The game layer's view and distance hooks over routines of the test game at the real game's addresses.
 * The scene puts the game in story gameplay (game mode 3), calls each routine and records what it saw;
 * the host compares the values with what the player's settings (aspect, object distance, expanded
 * memory) must give. Without the game layer every routine answers for itself.
 *
 * Values, in order:
 *   0 the distance pass's f0 (the distance routine answers 10.0 under the pass's frames)
 *   1 the distance routine's f0 called on its own (no pass around it)
 *   2 the visibility limit the limit routine reads during its call
 *   3 the limit word after the call
 *   4 the heap end the game is told
 *   5 the heap size the game is told
 *   6 the camera aspect the plane routine reads during its call, in gameplay
 *   7 the camera aspect after that call
 *   8 the camera aspect the plane routine reads in the attract demo (game mode 5)
 *   9 the objects an object pass accepts in the attract demo, one bit each (object i at
 *     (16 + 0.05 i, 0, -10), radius 0.5, against a camera at the origin looking down -z)
 *  10 the objects the object test accepts there outside a pass
 *  11 the objects an object pass accepts in gameplay
 *  12 to 16 the analog camera's (game_layer_camera.c)
 *  17 the model detail choice's f0 (its distance routine answers 100.0 under the choice's frame)
 *  18 that distance routine's f0 called on its own
 *  19 the player detail choice's f0 (its distance routine answers -3.0 under the choice's frame)
 *  20 that distance routine's f0 called on its own
 *  21 the range an actor's target test hands its range test (float word; the actor keeps 20.0)
 *  22 1 when the range test finds the actor, 30 units from the target, within that range
 *  23 the squared distance the actor's retention test gets (float word; the distance routine answers 100.0)
 * The actor tests run over a game heap with room to spare, as the object-distance guard asks.
 * The game's end-of-frame routine runs before and after the attract demo's object pass, and once more at
 * the end of the camera frames (a cull census writes its frame lines there).
 */
#include "game.h"

#define GAME_MODE (*(volatile u16*)0x80127632u)
#define SCENE_BYTE (*(volatile u8*)0x8012762Cu)
#define LIMIT_OFF (*(volatile u32*)0x80127674u)
#define LIMIT (*(volatile u32*)0x8012D494u)

#define CAMERA_ASPECT 0xE8u
#define CAMERA_BYTES 0xECu
#define ASPECT_4X3 0x3FAAAAABu
#define OWN_HEAP_END 0x80300000u
#define OWN_HEAP_SIZE 0x00100000u
#define LIMIT_START 1000u

float layer_distance_pass(void);
float layer_model_detail(const u32* from, const u32* to);
u32 layer_actor_target(const u32* actor, const float* target);
float layer_actor_retention(const u32* actor, const float* player);
float layer_player_detail(void);
void layer_camera(void);

FIXED_ROUTINE(800E42C0) float layer_distance_result(void) {
    return 10.0f;
}

/* The game's squared distance between two positions; the test game's models are always far. */
FIXED_ROUTINE(800EEB40) float layer_model_distance(const u32* from, const u32* to) {
    (void)from, (void)to;
    return 100.0f;
}

/* The range test an actor's target test asks: is the actor at `position` within `range` of `target`? */
static u32 range_seen;

FIXED_ROUTINE(800EFFB4) u32 layer_actor_in_range(const float* position, float range, const float* target) {
    range_seen = float_word(range);
    float sum = 0.0f;
    for (u32 i = 0; i < 3; i++) {
        const float d = target[i] - position[i];
        sum += d * d;
    }
    return sum < range * range;
}

FIXED_ROUTINE(800EEAD4) float layer_player_distance(void) {
    return -3.0f;
}

/* The game's end of a frame. */
static u32 frames_done;

FIXED_ROUTINE(800E9F20) void layer_frame_done(void) {
    frames_done++;
}

FIXED_ROUTINE(800E1C00) u32 layer_distance_limit(void) {
    return LIMIT;
}

FIXED_ROUTINE(8001E7E0) u32 layer_heap_end(void) {
    return OWN_HEAP_END;
}

FIXED_ROUTINE(8001E830) u32 layer_heap_size(void) {
    return OWN_HEAP_SIZE;
}

FIXED_ROUTINE(800CA1B0) u32 layer_side_planes(const u8* camera) {
    return *(const volatile u32*)(camera + CAMERA_ASPECT);
}

#define OBJECTS 32u
#define SIDE 0.70710677f /* sqrt(0.5) */
#define SLANT 0.8660254f /* sin(60 degrees) */

static float positions[OBJECTS][3];

/* The game's own sphere test: outside as soon as the sphere lies on the outer side of one of the four
 * planes of the camera record (normals pointing out of the view, through the eye). */
u32 camera_sphere_inside(const u8* camera, const float* p, float radius) {
    const volatile float* record = (const volatile float*)camera;
    const float v[3] = {p[0] - record[0], p[1] - record[1], p[2] - record[2]};
    for (u32 plane = 0; plane < 4; plane++) {
        const volatile float* n = record + 9 + 4 * plane;
        if (n[0] * v[0] + n[1] * v[1] + n[2] * v[2] >= radius) {
            return 0;
        }
    }
    return 1;
}

FIXED_ROUTINE(800CACEC) u32 layer_object_test(const u8* camera, const float* p, float radius) {
    return camera_sphere_inside(camera, p, radius);
}

/* An object pass: every object through the object test, the accepted ones as bits. */
FIXED_ROUTINE(800B97A4) u32 layer_object_pass(const u8* camera) {
    u32 accepted = 0;
    for (u32 i = 0; i < OBJECTS; i++) {
        if (layer_object_test(camera, positions[i], 0.5f)) {
            accepted |= 1u << i;
        }
    }
    return accepted;
}

static u32 tests_outside_a_pass(const u8* camera) {
    u32 accepted = 0;
    for (u32 i = 0; i < OBJECTS; i++) {
        accepted |= layer_object_test(camera, positions[i], 0.5f) << i;
    }
    return accepted;
}

void layer_camera_planes(u8* camera) {
    static const float words[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f};
    static const float planes[4][4] = {{-SIDE, 0.0f, SIDE, 0.0f},
                                       {SIDE, 0.0f, SIDE, 0.0f},
                                       {0.0f, SLANT, 0.5f, 0.0f},
                                       {0.0f, -SLANT, 0.5f, 0.0f}};
    volatile float* record = (volatile float*)camera;
    for (u32 i = 0; i < 6; i++) {
        record[i] = words[i];
    }
    for (u32 plane = 0; plane < 4; plane++) {
        for (u32 i = 0; i < 4; i++) {
            record[9 + 4 * plane + i] = planes[plane][i];
        }
    }
}

void layer_object_position(u32 i, float* p) {
    p[0] = 16.0f + 0.05f * (float)i;
    p[1] = 0.0f;
    p[2] = -10.0f;
}

static void put_camera_planes(u8* camera) {
    layer_camera_planes(camera);
    for (u32 i = 0; i < OBJECTS; i++) {
        layer_object_position(i, positions[i]);
    }
}

static u8 camera[CAMERA_BYTES] __attribute__((aligned(8)));

#define HEAP_BASE (*(volatile u32*)0x8007E990u)
#define HEAP_SIZE (*(volatile u32*)0x8007BF00u)
#define HEAP_USED (*(volatile u32*)0x8003F750u)
#define HEAP_CHANGES (*(volatile u32*)0x800459C8u)
#define GAME_HEAP_BYTES 0x100000u

/* The head of a game heap of a megabyte with nothing in use: one free block from its first record to its
 * end marker, which is all the heap's walkers read of it. */
static u32 game_heap[16] __attribute__((aligned(8)));

static void put_game_heap(void) {
    const u32 base = (u32)game_heap;
    const u32 end_marker = base + GAME_HEAP_BYTES - 0x20u;
    game_heap[0x14 / 4] = base + 0x20u;
    game_heap[0x24 / 4] = end_marker;
    game_heap[0x34 / 4] = end_marker;
    HEAP_BASE = base;
    HEAP_SIZE = GAME_HEAP_BYTES;
    HEAP_USED = 0;
    HEAP_CHANGES = HEAP_CHANGES + 1u;
}

/* An actor 30 units along x from the origin, where its target and the player stand, keeping a range of
 * 20 units. */
static u32 actor[0x20] __attribute__((aligned(8)));
static const float origin[3] = {0.0f, 0.0f, 0.0f};

static void put_actor(void) {
    ((float*)actor)[1] = 30.0f;
    ((float*)actor)[2] = 0.0f;
    ((float*)actor)[3] = 0.0f;
    ((float*)actor)[4] = 20.0f;
}

void scene_game_layer(void) {
    const u16 mode = GAME_MODE;
    GAME_MODE = 3;
    SCENE_BYTE = 0;
    LIMIT_OFF = 0;
    LIMIT = LIMIT_START;

    const u32 pass = float_word(layer_distance_pass());
    const u32 alone = float_word(layer_distance_result());
    scene_value(pass);
    scene_value(alone);
    CHECK(alone == float_word(10.0f));
    if (!(config_bits() & TG_CONFIG_GAME_LAYER)) {
        CHECK(pass == float_word(10.0f));
    }

    const u32 limit = layer_distance_limit();
    scene_value(limit);
    scene_value(LIMIT);
    CHECK(LIMIT == LIMIT_START);

    const u32 heap_end = layer_heap_end();
    const u32 heap_size = layer_heap_size();
    scene_value(heap_end);
    scene_value(heap_size);
    CHECK((config_bits() & TG_CONFIG_GAME_LAYER) ? heap_end != OWN_HEAP_END : heap_end == OWN_HEAP_END);

    *(volatile u32*)(camera + CAMERA_ASPECT) = ASPECT_4X3;
    scene_value(layer_side_planes(camera));
    const u32 after = *(volatile u32*)(camera + CAMERA_ASPECT);
    scene_value(after);
    CHECK(after == ASPECT_4X3);
    GAME_MODE = 5;
    const u32 demo = layer_side_planes(camera);
    scene_value(demo);
    CHECK(demo == ASPECT_4X3);

    put_camera_planes(camera);
    /* Frames end around the attract demo's pass, so that the pass's tests fill one frame of a census. */
    layer_frame_done();
    const u32 in_pass = layer_object_pass(camera);
    layer_frame_done();
    const u32 outside = tests_outside_a_pass(camera);
    GAME_MODE = 3;
    const u32 gameplay = layer_object_pass(camera);
    scene_value(in_pass);
    scene_value(outside);
    scene_value(gameplay);
    /* The game's own acceptances always stand. */
    CHECK((in_pass & outside) == outside);
    CHECK(gameplay == outside);

    layer_camera();

    const u32 model = float_word(layer_model_detail(0, 0));
    const u32 model_alone = float_word(layer_model_distance(0, 0));
    const u32 player = float_word(layer_player_detail());
    const u32 player_alone = float_word(layer_player_distance());
    scene_value(model);
    scene_value(model_alone);
    scene_value(player);
    scene_value(player_alone);
    CHECK(model_alone == float_word(100.0f) && player_alone == float_word(-3.0f));
    if (!(config_bits() & TG_CONFIG_GAME_LAYER)) {
        CHECK(model == model_alone && player == player_alone);
    }

    put_game_heap();
    put_actor();
    range_seen = 0;
    const u32 in_range = layer_actor_target(actor, origin);
    scene_value(range_seen);
    scene_value(in_range);
    const u32 kept = float_word(layer_actor_retention(actor, origin));
    scene_value(kept);
    if (!(config_bits() & TG_CONFIG_GAME_LAYER)) {
        CHECK(range_seen == float_word(20.0f) && in_range == 0 && kept == float_word(100.0f));
    }
    GAME_MODE = mode;
}

/* After the scene, for the frame benchmark: the scene's routines over its camera and objects, in the
 * attract demo and in gameplay, as many times over as outweighs the frame's own costs. The camera routines
 * stay out: without the game layer their segment is never loaded. */
void layer_frame(void) {
    const u16 mode = GAME_MODE;
    for (u32 r = 0; r < TG_LAYER_FRAME_REPEATS; r++) {
        GAME_MODE = 5;
        (void)layer_side_planes(camera);
        (void)layer_object_pass(camera);
        GAME_MODE = 3;
        (void)layer_side_planes(camera);
        (void)layer_object_pass(camera);
        (void)layer_distance_pass();
        (void)layer_distance_limit();
        (void)layer_model_detail(0, 0);
        (void)layer_actor_target(actor, origin);
        (void)layer_actor_retention(actor, origin);
        (void)layer_player_detail();
        layer_frame_done();
    }
    GAME_MODE = mode;
}
