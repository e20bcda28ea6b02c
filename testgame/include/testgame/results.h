/* The test game's results area and the facts the game and its host harness share.
 *
 * This header is read by two compilers: the MIPS C of the game (freestanding, big-endian) and the host
 * C++ of the runner and its tests. It therefore holds only macros and plain integer tables.
 *
 * The results area is a fixed block of console memory made of 32-bit words only, so that the host reads
 * it with the ordinary word accessors whatever the byte lanes. The host writes the configuration word
 * before the game's entry runs (the registration's boot hook); the game writes everything else.
 *
 * Layout (byte offsets from TG_RESULTS_ADDRESS):
 *   0x00 magic      TG_RESULTS_MAGIC once the game has booted
 *   0x04 config     TG_CONFIG_* bits, written by the host
 *   0x08 state      TG_STATE_*
 *   0x0C frames     frames the game's main loop has finished after its scenes
 *   0x10 scenes     number of scene records (TG_SCENE_COUNT)
 *   0x14 retraces   retraces the host has seen (its retrace callback), written by the host
 *   0x18 music      music updates the game plays after its scenes (sequence 103 on slot 0), written by
 *                   the host; 0 for none
 *   0x40 records    one TG_SCENE_RECORD_SIZE record per scene, in TG_SCENES order:
 *        +0x00 status       TG_STATUS_*
 *        +0x04 failed check source line of the first check that failed, 0 when none
 *        +0x08 value count  number of words used in values
 *        +0x0C values       up to TG_SCENE_MAX_VALUES words the scene saw
 */
#ifndef TESTGAME_RESULTS_H
#define TESTGAME_RESULTS_H

#define TG_RESULTS_ADDRESS 0x80400000u
#define TG_RESULTS_MAGIC 0x56544752u /* "VTGR" */

#define TG_RES_MAGIC 0x00u
#define TG_RES_CONFIG 0x04u
#define TG_RES_STATE 0x08u
#define TG_RES_FRAMES 0x0Cu
#define TG_RES_SCENE_COUNT 0x10u
#define TG_RES_HOST_RETRACES 0x14u
#define TG_RES_MUSIC_UPDATES 0x18u
#define TG_RES_RETRACES_PER_FRAME                                                                            \
    0x1Cu /* the frame loop draws once every N retraces (0 and 1: every one)                                 \
           */
#define TG_RES_RECORDS 0x40u

#define TG_SCENE_RECORD_SIZE 0x90u
#define TG_SCENE_STATUS 0x00u
#define TG_SCENE_FAILED_CHECK 0x04u
#define TG_SCENE_VALUE_COUNT 0x08u
#define TG_SCENE_VALUES 0x0Cu
#define TG_SCENE_MAX_VALUES 33u

/* Configuration bits the host sets before boot. */
#define TG_CONFIG_PREEMPTION                                                                                 \
    0x1u                            /* the runtime runs with preemption on: the game expects to be preempted \
                                     */
#define TG_CONFIG_IDLE_AFTER 0x2u   /* after the scenes every guest thread blocks, so the game idles */
#define TG_CONFIG_SCENE_FRAMES 0x4u /* each retrace after the scenes sends one graphics scene, shown */
#define TG_CONFIG_SCENE_SHIFT                                                                                \
    8u /* which one: 0 the first, 1 the lit, 2 the 2D scene, 3 the motion scene, 4 the effects scene,        \
          5 the hinge scene, 6 the shine scene, 7 the filter scene, 8 the fog scene, 9 the depth image,      \
          10 the split frame, 15 the first three in turn */
#define TG_CONFIG_SCENE_MASK 0xF00u
#define TG_CONFIG_GAME_LAYER                                                                                 \
    0x8u                    /* the host installed the game layer's hook plan over the game's routines        \
                             */
#define TG_CONFIG_DEV 0x10u /* each retrace after the scenes runs a frame of the developer fixture */
#define TG_CONFIG_TWO_PADS                                                                                   \
    0x20u /* two controllers answer, on ports 0 and 1 (the two-player layout), through the program's         \
             controller road */
#define TG_CONFIG_LAYER_FRAMES                                                                               \
    0x8000u                        /* each retrace after the scenes runs the game-layer scene's routines */
#define TG_LAYER_FRAME_REPEATS 64u /* times over in each such frame */
#define TG_CONFIG_MOTION_NODES                                                                               \
    0x20000u /* the motion scene's turning quad and its child are the player model's snout and feather       \
                nodes: the node routine converts their matrices, which the list loads by console address */
#define TG_CONFIG_SCENE_MOTION 3u  /* the scene value of the motion scene (gfx_scene_motion.h) */
#define TG_CONFIG_SCENE_EFFECTS 4u /* the scene value of the effects scene (gfx_scene_effects.h) */
#define TG_CONFIG_SCENE_HINGE 5u   /* the scene value of the hinge scene (gfx_scene_hinge.h) */
#define TG_CONFIG_SCENE_SHINE 6u   /* the scene value of the shine scene (gfx_scene_shine.h) */
#define TG_CONFIG_SCENE_FILTER 7u  /* the scene value of the filter scene (gfx_scene_filter.h) */
#define TG_CONFIG_SCENE_FOG 8u     /* the scene value of the fog scene (gfx_scene_fog.h) */
#define TG_CONFIG_SCENE_DEPTH 9u   /* the first scene, its depth image shown (gfx_scene.h) */
#define TG_CONFIG_SCENE_SPLIT 10u  /* the scene value of the split frame (gfx_scene_split.h) */
#define TG_CONFIG_SCENE_LAST TG_CONFIG_SCENE_SPLIT
#define TG_CONFIG_SCENE_LOOP 15u   /* the scene value that shows the first three in turn */
#define TG_SCENE_LOOP_FRAMES 120u  /* frames each scene stays on screen in the loop */

#define TG_STATE_BOOTING 0u
#define TG_STATE_RUNNING 1u
#define TG_STATE_FINISHED 2u /* every scene has reported; the frame loop (or the idle wait) follows */

#define TG_STATUS_NOT_RUN 0u
#define TG_STATUS_RUNNING 1u
#define TG_STATUS_PASS 2u
#define TG_STATUS_FAIL 3u

/* The scenes in the order the game runs them: X(identifier, name). */
#define TG_SCENES(X)                                                                                         \
    X(ARITH, "arith")                                                                                        \
    X(THREADS, "threads")                                                                                    \
    X(MESGQ, "mesgq")                                                                                        \
    X(PREEMPT, "preempt")                                                                                    \
    X(TIMERS, "timers")                                                                                      \
    X(RETRACE, "retrace")                                                                                    \
    X(DMA, "dma")                                                                                            \
    X(EEPROM, "eeprom")                                                                                      \
    X(CONTROLLER, "controller")                                                                              \
    X(GFX, "gfx")                                                                                            \
    X(AUDIO, "audio")                                                                                        \
    X(DRAW, "draw")                                                                                          \
    X(MODS, "mods")                                                                                          \
    X(LAYOUT, "layout")                                                                                      \
    X(GAME_LAYER, "game_layer")                                                                              \
    X(TWO_PLAYERS, "two_players")                                                                            \
    X(TWO_PLAYER_OBJECTS, "two_player_objects")                                                              \
    X(VIEW, "view")                                                                                          \
    X(SCHED, "sched")

#define TG_SCENE_ENUM_ENTRY(id, name) TG_SCENE_##id,
enum { TG_SCENES(TG_SCENE_ENUM_ENTRY) TG_SCENE_COUNT };
#undef TG_SCENE_ENUM_ENTRY

/* Cartridge image facts shared by the packer, the game and the tests. */
#define TG_INTERNAL_NAME "VELTO-TESTS" /* 11 characters at header byte 0x20 */
#define TG_ENTRY_ADDRESS 0x80000400u
/* What the game's routine at 0x80001998 answers; the game layer's hook plan puts a routine answering 0
 * in its place. */
#define TG_LAYOUT_ANSWER 0x5Au
#define TG_ROM_TABLE_OFFSET 0x00200000u /* a table outside the boot megabyte, read by cartridge DMA */
#define TG_ROM_TABLE_SIZE 0x2000u
#define TG_ROM_MIN_SIZE 0x00400000u /* the packer pads images to at least this size */

/* Byte i of the cartridge table: a cheap mix of i so that every offset holds a different pattern. */
#define TG_TABLE_BYTE(i) ((unsigned char)((((unsigned)(i)*2654435761u) >> 13) ^ ((unsigned)(i) >> 8) ^ 0x5Au))

/* Checksum over a byte sequence, as both the game and the tests compute it. */
#define TG_CHECKSUM_STEP(sum, byte) ((((sum) << 5) | ((sum) >> 27)) ^ (unsigned)(byte))

/* EEPROM save: the game's signature in block 0 and the save kind the test registration declares. */
#define TG_SAVE_SIGNATURE0 0x56544753u /* "VTGS" */
#define TG_SAVE_KIND 1u                /* 512-byte EEPROM */

/* Scripted controller input: X(buttons, stick x in thousandths, stick y in thousandths, expected x, y,
 * right stick x, y in thousandths). Row k answers the k-th controller read of the game on port 0, the
 * script starting over after its last row. The controller scene reads the first TG_PAD_BASE_ROWS rows;
 * the game-layer scene reads the camera rows after them, one a frame: the right stick held full right,
 * the first row marked by its left stick, Z held in the sixth (the camera stays the game's), the last six
 * played on a map where the camera never turns. The right stick reaches only the program's controller
 * callback (velto-testgame --input real). */
#define TG_PAD_BASE_SCRIPT(X)                                                                                \
    X(0x8000, 1000, 0, 82, 0, 0, 0)                                                                          \
    X(0x4000, 1000, 1000, 69, 69, 0, 0)                                                                      \
    X(0x0010, 707, 707, 69, 69, 0, 0)                                                                        \
    X(0x0020, 500, 0, 41, 0, 0, 0)                                                                           \
    X(0x1001, -1000, -1000, -69, -69, 0, 0)                                                                  \
    X(0x0000, 0, 0, 0, 0, 0, 0)
#define TG_PAD_CAMERA_SCRIPT(X)                                                                              \
    X(0x0000, 0, 500, 0, 41, 1000, 0)                                                                        \
    X(0x0000, 0, 0, 0, 0, 1000, 0)                                                                           \
    X(0x0000, 0, 0, 0, 0, 1000, 0)                                                                           \
    X(0x0000, 0, 0, 0, 0, 1000, 0)                                                                           \
    X(0x0000, 0, 0, 0, 0, 1000, 0)                                                                           \
    X(0x2000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0)             \
        X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0)         \
            X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0)     \
                X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0) X(0x0000, 0, 0, 0, 0, 1000, 0) \
                    X(0x0000, 0, 0, 0, 0, 1000, 0)
/* The two-player scene's rows (testgame/two_players.h): port 0 at rest; port 1 plays the rows of
 * TG_PAD_PORT1_SCRIPT and rests through every other row of the script. */
#define TG_PAD_TWO_PLAYER_SCRIPT(X)                                                                          \
    X(0x0000, 0, 0, 0, 0, 0, 0)                                                                              \
    X(0x0000, 0, 0, 0, 0, 0, 0)                                                                              \
    X(0x0000, 0, 0, 0, 0, 0, 0)                                                                              \
    X(0x0000, 0, 0, 0, 0, 0, 0)                                                                              \
    X(0x0000, 0, 0, 0, 0, 0, 0) X(0x0000, 0, 0, 0, 0, 0, 0) X(0x0000, 0, 0, 0, 0, 0, 0)                      \
        X(0x0000, 0, 0, 0, 0, 0, 0) X(0x0000, 0, 0, 0, 0, 0, 0) X(0x0000, 0, 0, 0, 0, 0, 0)                  \
            X(0x0000, 0, 0, 0, 0, 0, 0) X(0x0000, 0, 0, 0, 0, 0, 0) X(0x0000, 0, 0, 0, 0, 0, 0)
/* Port 1, X(buttons, right stick pressed in): holds A, up and the right stick's click (the developer
 * shortcut's own button, whatever the bindings) while its player is bound, lets go, presses the click and
 * up (the fly shortcut), lets go. */
#define TG_PAD_PORT1_SCRIPT(X)                                                                               \
    X(0x8800, 1)                                                                                             \
    X(0x8800, 1)                                                                                             \
    X(0x8800, 1)                                                                                             \
    X(0x8800, 1)                                                                                             \
    X(0x0000, 0)                                                                                             \
    X(0x0000, 0)                                                                                             \
    X(0x0000, 0) X(0x0800, 1) X(0x0800, 1) X(0x0800, 1) X(0x0000, 0) X(0x0000, 0) X(0x0000, 0)
#define TG_PAD_SCRIPT(X) TG_PAD_BASE_SCRIPT(X) TG_PAD_CAMERA_SCRIPT(X) TG_PAD_TWO_PLAYER_SCRIPT(X)

#define TG_PAD_ROW_COUNT_ENTRY(b, x, y, ex, ey, rx, ry) +1
#define TG_PAD_BASE_ROWS (0 TG_PAD_BASE_SCRIPT(TG_PAD_ROW_COUNT_ENTRY))
#define TG_PAD_CAMERA_ROWS (0 TG_PAD_CAMERA_SCRIPT(TG_PAD_ROW_COUNT_ENTRY))
/* The camera rows played on the excluded map, and the row holding Z. */
#define TG_PAD_CAMERA_EXCLUDED_ROWS 6u
#define TG_PAD_CAMERA_Z_ROW 5u
#define TG_PAD_TWO_PLAYER_ROWS (0 TG_PAD_TWO_PLAYER_SCRIPT(TG_PAD_ROW_COUNT_ENTRY))
#define TG_PAD_TWO_PLAYER_FIRST_ROW (TG_PAD_BASE_ROWS + TG_PAD_CAMERA_ROWS)
/* The first port-1 row pressing the shortcut after it was seen at rest. */
#define TG_PAD_TWO_PLAYER_FLY_ROW 7u
#define TG_PAD_SCRIPT_ROWS (TG_PAD_BASE_ROWS + TG_PAD_CAMERA_ROWS + TG_PAD_TWO_PLAYER_ROWS)

/* The game-layer scene's random word at its last frame's end. */
#define TG_LAYER_RNG 0x5EED1234u

/* Controller ports as the host presents them: device kind and accessory kind per port. */
#define TG_PORT_DEVICES(X)                                                                                   \
    X(0, 1, 1) /* standard controller with an accessory */                                                   \
    X(1, 0, 0) /* nothing */                                                                                 \
    X(2, 2, 0) /* some other device */                                                                       \
    X(3, 0, 0)

/* Graphics task: the display list the game hands over, as (word0, word1) command pairs. */
#define TG_GFX_DL_WORDS 6
#define TG_GFX_DL(X) X(0xE7000000u) X(0x00000000u) X(0xFA000000u) X(0x11223344u) X(0xDF000000u) X(0x00000000u)
#define TG_GFX_TASK_COUNT 3

/* The draw scene sends the graphics scenes of gfx_scene.h, gfx_scene_lit.h and gfx_scene_2d.h as
 * graphics tasks, each with its own microcode blob; its values are the three blocks' addresses and the
 * count of tasks whose SP and DP messages came in that order. */
#define TG_DRAW_TASK_COUNT 3

/* Audio task: the game's input buffer holds TG_AUDIO_WORDS words; the host's stand-in microcode writes
 * their sum and their xor to the task's output buffer. Task type 2 is the console's audio task. */
#define TG_AUDIO_TASK_TYPE 2u
#define TG_AUDIO_WORDS 64u
#define TG_AUDIO_UCODE_TAG 0xA0D10C0Du /* first word of the game's (empty) audio microcode image */
#define TG_AUDIO_RATE 32000u
#define TG_AUDIO_SAMPLE_BYTES 256u

#endif
