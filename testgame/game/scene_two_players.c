/* Two players on the developer fixture's start map (testgame/two_players.h has the scene's course and its
 * values). The game asks its map setup for one player, as it always does; only the game layer, with two
 * players switched on, makes it two. Everything the scene calls sits at the real game's addresses and is
 * reached through the function map, so the program's hooks run in its place. Without the game layer the
 * scene records nothing.
 */
#include "game.h"
#include "testgame/dev_fixture.h"
#include "testgame/two_players.h"

#define GAME_MODE (*(volatile u16*)0x80127632u)
#define SCENE_BYTE (*(volatile u8*)0x8012762Cu)
#define TRANSITION (*(volatile u8*)0x80127642u)
#define MAP_ID (*(volatile u16*)0x80132DC2u)
#define PLAYER_TABLE ((volatile u32*)0x80135490u)
#define DEV_CALL_COUNT (*(volatile u32*)(TG_DEV_ADDRESS + TG_DEV_CALL_COUNT))

#define WORD_AT(base, offset) (*(volatile u32*)((u32)(base) + (offset)))
#define O_OWNER 0x40u /* the owner record; the program binds a player's controller only once it is set */
#define O_CHARACTER 0xA0u
#define O_POSITION 0xE4u /* three floats */
#define O_FACING 0xF8u   /* facing, then heading */
#define O_STATE 0x120u   /* movement record; its word 4 is the state */
#define STATE_WALK 1u

void dev_map_setup(u32 asked);
void dev_player_frame(u32 object);
void dev_after_update(u32 object);
void dev_game_reset(void);

static MesgQueue pad_queue;
static u32 pad_slots[1];
static ContPad pads[4];

static volatile float* position_of(u32 object) {
    return (volatile float*)WORD_AT(object, O_POSITION);
}

static volatile u32* state_of(u32 object) {
    return (volatile u32*)(WORD_AT(object, O_STATE) + 4u);
}

static void put_position(u32 object, float x, float y, float z) {
    volatile float* p = position_of(object);
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

static int same_position(u32 object, const u32* words) {
    const volatile u32* p = (const volatile u32*)position_of(object);
    return p[0] == words[0] && p[1] == words[1] && p[2] == words[2];
}

static void note_position(u32 object, u32* words) {
    const volatile u32* p = (const volatile u32*)position_of(object);
    for (u32 i = 0; i < 3; i++) {
        words[i] = p[i];
        scene_value(p[i]);
    }
}

/* One frame of both players, as the fixture runs them. */
static void player_frames(u32 first, u32 second) {
    dev_player_frame(first);
    dev_after_update(first);
    dev_player_frame(second);
    dev_after_update(second);
}

static u32 ms_since(u32 since) {
    return elapsed_us(since) / 1000u;
}

/* Player 1 walks, then stands; player 2 waits until the program places it again. */
static void walk_until_placed(u32 first, u32 second, u32 setup_count, const u32* after_setup) {
    u32 walk_frames = 0;
    u32 last_step = setup_count;
    u32 placed_ms = 0;
    u32 still_ms = 0;
    u32 placed[3] = {0, 0, 0};
    u32 state_after = 0;
    for (;;) {
        if (ms_since(setup_count) < TG_TWO_WALK_MS) {
            position_of(first)[0] += TG_TWO_STEP;
            last_step = guest_get_count();
            walk_frames++;
        }
        const int waiting = placed_ms == 0;
        player_frames(first, second);
        if (!waiting) {
            state_after = *state_of(second);
            break;
        }
        if (!same_position(second, after_setup)) {
            placed_ms = ms_since(setup_count);
            still_ms = ms_since(last_step);
            const volatile u32* p = (const volatile u32*)position_of(second);
            for (u32 i = 0; i < 3; i++) {
                placed[i] = p[i];
            }
        }
        if (ms_since(setup_count) > TG_TWO_SETTLE_LIMIT_MS) {
            break;
        }
        sleep_ms(16);
    }
    scene_value(walk_frames);
    scene_value(placed_ms);
    scene_value(still_ms);
    for (u32 i = 0; i < 3; i++) {
        scene_value(placed[i]);
    }
    scene_value(state_after);
}

/* Both players walk; each frame reads the controllers first, then updates both players. */
static void play_pad_rows(u32 first, u32 second) {
    *state_of(first) = STATE_WALK;
    *state_of(second) = STATE_WALK;
    guest_create_message_queue(&pad_queue, pad_slots, 1);
    guest_set_event_message(EVENT_SI, &pad_queue, 0);
    u32 second_flew = 0;
    u32 first_flew = 0;
    for (u32 row = 0; row < TG_PAD_TWO_PLAYER_ROWS; row++) {
        u32 m = 0;
        CHECK(guest_cont_start_read(&pad_queue) == 0);
        guest_receive_message(&pad_queue, &m, BLOCK);
        osContGetReadData_recomp(pads);
        dev_player_frame(first);
        dev_after_update(first);
        first_flew |= *state_of(first) == TG_TWO_TAKE_OFF_STATE ? 1u << row : 0u;
        dev_player_frame(second);
        dev_after_update(second);
        second_flew |= *state_of(second) == TG_TWO_TAKE_OFF_STATE ? 1u << row : 0u;
    }
    guest_set_event_message(EVENT_SI, NULL, 0);
    scene_value(second_flew);
    scene_value(first_flew);
}

/* The fixture's start map, entered as the game enters a map: its players prepared and given their owner
 * records (the fixture's own frames run without), player 2 out of the table until the map setup creates
 * it. Without the game layer there is nothing to pair: 0, and nothing entered. */
int two_players_enter(TwoPlayerVisit* visit) {
    if (!(config_bits() & TG_CONFIG_GAME_LAYER)) {
        return 0;
    }
    visit->table[0] = PLAYER_TABLE[0];
    visit->table[1] = PLAYER_TABLE[1];
    visit->map = MAP_ID;
    visit->mode = GAME_MODE;
    visit->scene = SCENE_BYTE;
    visit->transition = TRANSITION;
    visit->calls = DEV_CALL_COUNT;
    dev_prepare_players();
    visit->first = PLAYER_TABLE[0];
    visit->second = PLAYER_TABLE[1];
    PLAYER_TABLE[1] = 0;
    for (u32 i = 0; i < 2; i++) {
        const u32 player = i == 0 ? visit->first : visit->second;
        visit->owners[i] = WORD_AT(player, O_OWNER);
        WORD_AT(player, O_OWNER) = WORD_AT(player, O_CHARACTER);
    }
    MAP_ID = TG_DEV_START_MAP;
    GAME_MODE = 3;
    SCENE_BYTE = 0;
    TRANSITION = 0;
    return 1;
}

/* The game returns to its title (the program forgets both players); the words the visit changed and the
 * fixture's record of calls are put back. */
void two_players_leave(const TwoPlayerVisit* visit) {
    dev_game_reset();
    WORD_AT(visit->first, O_OWNER) = visit->owners[0];
    WORD_AT(visit->second, O_OWNER) = visit->owners[1];
    PLAYER_TABLE[0] = visit->table[0];
    PLAYER_TABLE[1] = visit->table[1];
    MAP_ID = visit->map;
    GAME_MODE = visit->mode;
    SCENE_BYTE = visit->scene;
    TRANSITION = visit->transition;
    DEV_CALL_COUNT = visit->calls;
}

void scene_two_players(void) {
    TwoPlayerVisit visit;
    if (!two_players_enter(&visit)) {
        return;
    }
    const u32 first = visit.first;
    const u32 second = visit.second;
    put_position(first, TG_TWO_START_X, TG_TWO_START_Y, TG_TWO_START_Z);
    WORD_AT(WORD_AT(first, O_FACING), 0) = float_word(TG_TWO_YAW);
    WORD_AT(WORD_AT(first, O_FACING), 4) = float_word(TG_TWO_YAW);
    put_position(second, 0.0f, 0.0f, 0.0f);

    dev_map_setup(1);
    const u32 setup_count = guest_get_count();
    const u32 created = (PLAYER_TABLE[0] != 0) + (PLAYER_TABLE[1] != 0);
    scene_value(created);
    scene_value((PLAYER_TABLE[0] == first && PLAYER_TABLE[1] == second ? 1u : 0u) |
                (PLAYER_TABLE[0] != PLAYER_TABLE[1] ? 2u : 0u));
    CHECK(PLAYER_TABLE[0] == first);
    u32 after_setup[3];
    note_position(second, after_setup);
    scene_value(*state_of(second));
    if (created == 2) {
        walk_until_placed(first, second, setup_count, after_setup);
        scene_value(float_word(position_of(first)[0]));
        play_pad_rows(first, second);
    }
    two_players_leave(&visit);
}
