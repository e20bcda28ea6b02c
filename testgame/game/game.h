/* The test game's own framework: the results area, checks, and helpers shared by the scenes.
 *
 * Scenes run one after another on the main thread. A scene records what it saw as values and every
 * check it makes; the first failed check names its source line. Nothing here stops on a failure: a
 * scene always runs to its end so that the host sees every value.
 */
#ifndef TESTGAME_GAME_H
#define TESTGAME_GAME_H

#include "os.h"
#include "testgame/frontend.h"
#include "testgame/model_road.h"
#include "testgame/results.h"

#define RESULTS_WORD(offset) (*(volatile u32*)(TG_RESULTS_ADDRESS + (offset)))
#define SCENE_WORD(scene, offset) RESULTS_WORD(TG_RES_RECORDS + (scene)*TG_SCENE_RECORD_SIZE + (offset))

/* The scene being run; checks and values go to its record. */
extern u32 current_scene;

void scene_begin(u32 scene);
void scene_end(void);
void scene_value(u32 value);
void scene_check(int ok, u32 line);
#define CHECK(cond) scene_check((cond) ? 1 : 0, __LINE__)

u32 config_bits(void);

/* Thread ids and priorities of the game's own threads. */
#define ID_IDLE 1
#define ID_MAIN 2
#define PRIORITY_IDLE 0
#define PRIORITY_MAIN 10

/* Creates and starts a helper thread. Every helper gets a record and a stack of its own: a record
 * must not be reused while its thread may still sit in a queue. */
Thread* start_helper(s32 id, void (*entry)(void*), void* arg, s32 priority);
/* Lets every ready helper of a priority above 1 run to its end or its next wait. */
void let_helpers_run(void);

/* Blocks the calling thread for about ms milliseconds on a one-shot timer. */
void sleep_ms(u32 ms);
/* Counts since an earlier guest_get_count value, in microseconds. */
u32 elapsed_us(u32 since);

/* A routine at one of the real game's addresses: list "0xADDRESS name" in fixed.txt and define it as
 *     FIXED_ROUTINE(800DE498) u32 name(...) { ... }
 * (8 upper-case hex digits; in assembly: .section .fixed.800DE498, "ax", @progbits). The build places
 * the section at that address, and calls to the routine go through the function map. */
#define FIXED_ROUTINE(address) __attribute__((section(".fixed." #address), noipa, used))

/* The bits of a float, as the host reads them from a results word. */
static inline u32 float_word(float value) {
    union {
        float f;
        u32 u;
    } bits;
    bits.f = value;
    return bits.u;
}

void copy_bytes(void* dst, const void* src, u32 n);
void fill_bytes(void* dst, u8 value, u32 n);

/* Plays the music for the number of updates the host asked for (one a retrace). */
void play_music(void);
/* One frame of the developer fixture (testgame/dev_fixture.h). */
void dev_frame(void);
/* The developer fixture's two player objects with their records, as at the game's start (in the player
 * table, walking in transformation 1). */
void dev_prepare_players(void);
/* One model frame of the model road (testgame/model_road.h). */
void road_frame(void);
/* A scene's matrix drawn as the player model's geometry node at `offset` in its bin (model_road.c): the
 * node routine composes `matrix` and converts it into `destination`, a slot of the scene's matrix list. */
void road_draw_node(u32 offset, const float* matrix, u32* destination);
/* The road's attract demos (road_demo.c) around a model frame: their words before it, the chain after. */
void road_demo_before(void);
void road_demo_after(void);
/* The front-end scene (testgame/frontend.h), run alone. */
void frontend_scene(void);
/* One frame of the game-layer scene's routines (TG_CONFIG_LAYER_FRAMES). */
void layer_frame(void);
/* The game-layer scene's camera record (scene_game_layer.c): eye at the origin looking down -z, side planes
 * at 45 degrees, top and bottom ones at 60; its object i at (16 + 0.05 i, 0, -10); the game's own test of a
 * sphere against the record's four planes. */
void layer_camera_planes(u8* camera);
/* The game's camera update of a camera object (game_layer_camera.c), past the boot megabyte. */
void layer_camera_update(u8* camera_object);
void layer_object_position(u32 i, float* p);
u32 camera_sphere_inside(const u8* camera, const float* p, float radius);
/* The game's sphere test of a geometry node against the active camera (scene_view.c). */
u32 view_sphere_test(const float* p, float radius);

/* Scenes. */
void scene_arith(void);
void scene_threads(void);
void scene_mesgq(void);
void scene_preempt(void);
void scene_timers(void);
void scene_retrace(void);
void scene_dma(void);
void scene_eeprom(void);
void scene_controller(void);
void scene_gfx(void);
void scene_audio(void);
void scene_draw(void);
void scene_mods(void);
void scene_layout(void);
void scene_game_layer(void);
void scene_two_players(void);
void scene_two_player_objects(void);
void scene_view(void);
void scene_sched(void);
/* A visit of the developer fixture's start map by the two-player scenes (scene_two_players.c): what it
 * changes is put back when it is left. */
typedef struct {
    u32 first, second; /* the fixture's player objects */
    u32 table[2];
    u32 owners[2];
    u32 calls;
    u16 map, mode;
    u8 scene, transition;
} TwoPlayerVisit;
int two_players_enter(TwoPlayerVisit* visit);
void two_players_leave(const TwoPlayerVisit* visit);
/* Writes one EEPROM block through the I/O scenes' queue; false when the write fails. */
int eeprom_write_block(u8 block, u8* bytes);
/* Sends a display list as a graphics task on the microcode blob of `block` and waits for its SP and DP
 * messages. */
void run_list_task(u32* block, u32 text, u32 data, u32* list, u32* first, u32* second);
/* One frame of the motion scene (testgame/gfx_scene_motion.h), on the first scene's microcode blob. */
void run_motion_frame(u32* ucode_block, u32* first, u32* second);
void run_hinge_frame(u32* ucode_block, u32* first, u32* second);
void run_shine_frame(u32* ucode_block, u32* first, u32* second);
/* Sends the first graphics scene as one graphics task and waits for its SP and DP messages. */
void run_scene_frame(u32* first, u32* second);

/* The retrace queue the main loop and the retrace scene share. */
extern MesgQueue retrace_queue;
#define MSG_RETRACE 0x52455452u

/* Hands one graphics task to the renderer and waits for its signal-processor and display-processor
 * messages; answers the order they came in as two message values. */
void run_gfx_task(Task* task, u32* first, u32* second);

#endif
