/* The developer fixture: the test game's stand-ins for the game functions and game words developer
 * mode uses, and the record of every call developer mode makes into them.
 *
 * Read by the game's MIPS C and by the host's C++: macros only.
 *
 * The fixture runs once a retrace after the scenes while the host sets TG_CONFIG_DEV: one controller
 * read on port 0, a load in progress advances by one frame, then (unless a load has taken them away)
 * for each of the two player objects the per-frame player function and the function after the player
 * update. The transition and reset
 * functions only record their calls: the fixture never calls them itself.
 *
 * Its record sits in the results area (byte offsets from TG_DEV_ADDRESS):
 *   0x00 frames        fixture frames run
 *   0x08 call count    calls recorded so far (the record keeps the first TG_DEV_MAX_CALLS)
 *   0x40 calls         TG_DEV_CALL_SIZE bytes each: routine (TG_DEV_CALL_*), player (1, 2, 0 for
 *                      neither), then up to three argument words
 */
#ifndef TESTGAME_DEV_FIXTURE_H
#define TESTGAME_DEV_FIXTURE_H

#define TG_DEV_ADDRESS 0x80434000u /* after the road's player model */
#define TG_DEV_FRAMES 0x00u
#define TG_DEV_CALL_COUNT 0x08u
#define TG_DEV_CALLS 0x40u
#define TG_DEV_CALL_SIZE 0x14u
#define TG_DEV_MAX_CALLS 96u

/* The routines whose calls are recorded: X(identifier, name, argument words). */
#define TG_DEV_CALLS_LIST(X)                                                                                 \
    X(SET_STATE, "set_state", 1)                                                                             \
    X(REBUILD_MODEL, "rebuild_model", 1)                                                                     \
    X(FINISH_MODEL, "finish_model", 0)                                                                       \
    X(SET_FORM, "set_form", 1)                                                                               \
    X(FORM_STATE, "form_state", 1)                                                                           \
    X(PLAY_LOAD, "play_load", 2)                                                                             \
    X(SET_POSITION, "set_position", 3)                                                                       \
    X(SET_FACING, "set_facing", 1)                                                                           \
    X(SET_HEADING, "set_heading", 1)                                                                         \
    X(MAP_SETUP, "map_setup", 1)                                                                             \
    X(TRANSITION, "transition", 0)                                                                           \
    X(GAME_RESET, "game_reset", 0)

#define TG_DEV_CALL_ENUM_ENTRY(id, name, words) TG_DEV_CALL_##id,
enum { TG_DEV_CALL_NONE_ = 0, TG_DEV_CALLS_LIST(TG_DEV_CALL_ENUM_ENTRY) TG_DEV_CALL_KINDS };
#undef TG_DEV_CALL_ENUM_ENTRY

/* The screen rectangle of player 1's view (the next one is player 2's): the right half of the screen. */
#define TG_DEV_PLAYER1_RECT 3u

/* The game's start: map 10, entrance 0, both players walking (state 1) in transformation 1. */
#define TG_DEV_START_MAP 10u
/* A load: out of gameplay and busy, the players still updated while the picture fades, then the players
 * gone for longer than developer mode's 0.15 s observation break, then the new map. */
#define TG_DEV_FADE_FRAMES 10u
#define TG_DEV_ABSENT_FRAMES 15u
#define TG_DEV_NEVER_LOADS 90u       /* a load of a map from this id on fades for ever */
#define TG_DEV_FORM_STATE_BASE 0x40u /* the state the game gives transformation t: this + t */

#endif
