/* The developer fixture: two player objects with their character, state, position and facing
 * records, the game words around them, the game functions developer mode calls, and the five
 * functions it hooks, run by a frame of their own after every retrace while the host asks for it.
 *
 * The functions sit at the real game's addresses; every call between them goes through the function
 * map, so the program's hooks run in their place. Each call developer mode makes is recorded in the
 * results area for the host (testgame/dev_fixture.h). */
#include "testgame/dev_fixture.h"
#include "game.h"

#define GAME_MODE (*(volatile u16*)0x80127632u)
#define BUSY_BYTE (*(volatile u8*)0x80127642u)
#define MAP_ID (*(volatile u16*)0x80132DC2u)
#define ENTRANCE_ID (*(volatile u16*)0x80132DC8u)
#define PLAYER_TABLE ((volatile u32*)0x80135490u)
#define VIEW_NUMBERS ((volatile u32*)0x801276E8u)
#define SCREEN_RECTS ((volatile s16*)0x8011A420u)
#define DEV_WORD(offset) (*(volatile u32*)(TG_DEV_ADDRESS + (offset)))

#define MODE_GAMEPLAY 3u
#define MODE_LOADING 4u

/* The player object's words as developer mode reads them. */
#define OBJECT_WORDS 0x80u
#define O_CHARACTER 0xA0u /* character record; its byte 0x29 is the transformation */
#define O_POSITION 0xE4u  /* three floats */
#define O_FACING 0xF8u    /* facing, then heading */
#define O_STATE 0x120u    /* movement record; its word 4 is the state */
#define FORM_BYTE 0x29u
#define NEXT_FORM_BYTE 0x2Au /* a transformation's form, 0 for none; the dragon flag it takes beside it */
#define NEXT_DRAGON_BYTE 0x2Bu
#define CURRENT_FORM (*(volatile u8*)0x8012704Cu)

/* Movement states the game itself moves on from. */
#define STATE_WALK 1u
#define STATE_TAKE_OFF 35u
#define STATE_ENTER_FIRST_PERSON 200u
#define STATE_LEAVE_FIRST_PERSON 201u
#define STATE_FIRST_PERSON 202u
#define STATE_WAITING 116u /* a player created beside another waits in it until it is placed */
#define FORM_TOGETHER 1u
#define FORM_BLASTER 9u

static u32 objects[2][OBJECT_WORDS] __attribute__((aligned(8)));
static u8 characters[2][0x40] __attribute__((aligned(8)));
static u32 movements[2][2];
static u32 positions[2][3];
static u32 facings[2][2];

static u32 started;
static u32 load_frames;
static u16 load_map;
static u16 load_entrance;

static MesgQueue pad_queue;
static u32 pad_slots[1];
static ContPad pads[4];

#define OBJECT_WORD(object, offset) (*(volatile u32*)((object) + (offset)))

u32 dev_dragon_flag(void);
void dev_set_dragon(u32 on);

static u32 player_number(u32 object) {
    return object == (u32)objects[0] ? 1u : object == (u32)objects[1] ? 2u : 0u;
}

static u8* form_byte(u32 object) {
    return (u8*)(OBJECT_WORD(object, O_CHARACTER) + FORM_BYTE);
}

static volatile u32* state_word(u32 object) {
    return (volatile u32*)(OBJECT_WORD(object, O_STATE) + 4u);
}

/* Records a call; answers where its words go (null once the record is full). Kept out of line so that
 * the routines stay small enough for the gaps between their addresses. */
static __attribute__((noinline)) volatile u32* record(u32 object, u32 routine, u32 a, u32 b) {
    const u32 n = DEV_WORD(TG_DEV_CALL_COUNT);
    DEV_WORD(TG_DEV_CALL_COUNT) = n + 1u;
    if (n >= TG_DEV_MAX_CALLS) {
        return 0;
    }
    volatile u32* call = &DEV_WORD(TG_DEV_CALLS + n * TG_DEV_CALL_SIZE);
    call[0] = routine;
    call[1] = player_number(object);
    call[2] = a;
    call[3] = b;
    call[4] = 0;
    return call;
}

FIXED_ROUTINE(8009E6F8) u32 dev_get_state(u32 object) {
    return *state_word(object);
}

FIXED_ROUTINE(8009E5C8) void dev_set_state(u32 object, u32 state) {
    *state_word(object) = state;
    record(object, TG_DEV_CALL_SET_STATE, state, 0);
}

FIXED_ROUTINE(8009359C) void dev_rebuild_model(u32 object, u32 flag) {
    record(object, TG_DEV_CALL_REBUILD_MODEL, flag, 0);
}

FIXED_ROUTINE(80092778) void dev_finish_model(u32 object) {
    record(object, TG_DEV_CALL_FINISH_MODEL, 0, 0);
}

FIXED_ROUTINE(800A3410) void dev_set_form(u32 object, u32 form) {
    *form_byte(object) = (u8)form;
    record(object, TG_DEV_CALL_SET_FORM, form, 0);
}

FIXED_ROUTINE(80084750) u32 dev_form_state(u32 object, u32 form) {
    record(object, TG_DEV_CALL_FORM_STATE, form, 0);
    return TG_DEV_FORM_STATE_BASE + form;
}

/* A load: the game leaves gameplay and stays busy until it enters the map (advance_load). */
FIXED_ROUTINE(80087A58) void dev_play_load(u32 map, u32 entrance) {
    record(0, TG_DEV_CALL_PLAY_LOAD, map, entrance);
    GAME_MODE = MODE_LOADING;
    BUSY_BYTE = 1;
    load_map = (u16)map;
    load_entrance = (u16)entrance;
    load_frames = TG_DEV_FADE_FRAMES + TG_DEV_ABSENT_FRAMES + 1u;
}

FIXED_ROUTINE(8009C0F8) void dev_set_position(u32 object, const u32* xyz) {
    volatile u32* position = (volatile u32*)OBJECT_WORD(object, O_POSITION);
    position[0] = xyz[0];
    position[1] = xyz[1];
    position[2] = xyz[2];
    volatile u32* call = record(object, TG_DEV_CALL_SET_POSITION, xyz[0], xyz[1]);
    if (call) {
        call[4] = xyz[2];
    }
}

FIXED_ROUTINE(8009C914) void dev_set_heading(u32 object, u32 yaw) {
    ((volatile u32*)OBJECT_WORD(object, O_FACING))[1] = yaw;
    record(object, TG_DEV_CALL_SET_HEADING, yaw, 0);
}

FIXED_ROUTINE(8009C944) void dev_set_facing(u32 object, u32 yaw) {
    ((volatile u32*)OBJECT_WORD(object, O_FACING))[0] = yaw;
    record(object, TG_DEV_CALL_SET_FACING, yaw, 0);
}

/* The per-frame player function: a take-off lands, first person is entered and left by the blaster's
 * form. */
FIXED_ROUTINE(800991B0) void dev_player_frame(u32 object) {
    volatile u32* state = state_word(object);
    u8* form = form_byte(object);
    if (*state == STATE_TAKE_OFF) {
        *state = STATE_WALK;
    } else if (*state == STATE_ENTER_FIRST_PERSON) {
        *form = FORM_BLASTER;
        *state = STATE_FIRST_PERSON;
    } else if (*state == STATE_LEAVE_FIRST_PERSON) {
        *form = FORM_TOGETHER;
        *state = STATE_WALK;
    }
}

FIXED_ROUTINE(8009C88C) void dev_after_update(u32 object) {
    (void)object;
}

/* What each player's allocation saw: the global form block's current form, and the dragon flag in bit 8
 * (0: not allocated since the notes were cleared). */
static u32 allocation_notes[2];

/* The game's allocation of player `index`'s object, which takes its form from the global form block. */
FIXED_ROUTINE(800F43A8) u32 dev_allocate_player(u32 index) {
    allocation_notes[index] = CURRENT_FORM | dev_dragon_flag() << 8;
    return (u32)objects[index];
}

u32 dev_allocation_note(u32 index) {
    return allocation_notes[index];
}

void dev_clear_allocation_notes(void) {
    allocation_notes[0] = allocation_notes[1] = 0;
}

/* The game's player creation: player `index` takes its object in the player table. A player created
 * beside the first waits until it is placed. Answers the index. */
FIXED_ROUTINE(800F61E4) u32 dev_create_player(u32 index) {
    if (index >= 2) {
        return index;
    }
    PLAYER_TABLE[index] = dev_allocate_player(index);
    if (index > 0) {
        *state_word((u32)objects[index]) = STATE_WAITING;
    }
    return index;
}

/* The map setup creates the players it is asked for. */
FIXED_ROUTINE(800F73C4) void dev_map_setup(u32 asked) {
    record(0, TG_DEV_CALL_MAP_SETUP, asked, 0);
    for (u32 i = 0; i < asked && i < 2; i++) {
        dev_create_player(i);
    }
}

/* The game's report of the form a transformation takes. */
FIXED_ROUTINE(8009E9D8) void dev_form_result(u32 form) {
    (void)form;
}

/* A transformation leaves the player's form in the game's global form block. One to the form its
 * character record asks for reports that form and takes the dragon flag beside it; the object being
 * replaced keeps the form it had. */
FIXED_ROUTINE(80098E64) void dev_transition(u32 object) {
    const u8* character = (const u8*)OBJECT_WORD(object, O_CHARACTER);
    const u8 next = character[NEXT_FORM_BYTE];
    if (next != 0) {
        CURRENT_FORM = next;
        dev_form_result(next);
        dev_set_dragon(character[NEXT_DRAGON_BYTE]);
    } else {
        CURRENT_FORM = *form_byte(object);
    }
    record(object, TG_DEV_CALL_TRANSITION, 0, 0);
}

FIXED_ROUTINE(8009E8D4) void dev_game_reset(void) {
    record(0, TG_DEV_CALL_GAME_RESET, 0, 0);
}

/* The game's dragon flag of the player in hand. */
static u32 dragon;

FIXED_ROUTINE(8009EA2C) u32 dev_dragon_flag(void) {
    return dragon;
}

FIXED_ROUTINE(8009EAAC) void dev_set_dragon(u32 on) {
    dragon = on != 0;
}

/* The game's screen rectangle of a player's view, by the view's number. */
FIXED_ROUTINE(800A8380) u32 dev_view_rect(u32 view) {
    return view + TG_DEV_PLAYER1_RECT;
}

/* Player 1 sees the right half of the screen, player 2 the left (left, top, width, height, in halves of
 * the screen). */
static void put_views(void) {
    static const s16 halves[2][4] = {{1, 0, 1, 2}, {0, 0, 1, 2}};
    for (u32 p = 0; p < 2; p++) {
        VIEW_NUMBERS[p] = p;
        for (u32 i = 0; i < 4; i++) {
            SCREEN_RECTS[4 * (TG_DEV_PLAYER1_RECT + p) + i] = halves[p][i];
        }
    }
}

void dev_prepare_players(void) {
    for (u32 i = 0; i < 2; i++) {
        const u32 object = (u32)objects[i];
        OBJECT_WORD(object, O_CHARACTER) = (u32)characters[i];
        OBJECT_WORD(object, O_POSITION) = (u32)positions[i];
        OBJECT_WORD(object, O_FACING) = (u32)facings[i];
        OBJECT_WORD(object, O_STATE) = (u32)movements[i];
        characters[i][FORM_BYTE] = FORM_TOGETHER;
        movements[i][1] = STATE_WALK;
        PLAYER_TABLE[i] = object;
    }
}

static void start_fixture(void) {
    dev_prepare_players();
    put_views();
    MAP_ID = TG_DEV_START_MAP;
    ENTRANCE_ID = 0;
    BUSY_BYTE = 0;
    GAME_MODE = MODE_GAMEPLAY;
    guest_create_message_queue(&pad_queue, pad_slots, 1);
    guest_set_event_message(EVENT_SI, &pad_queue, 0);
    dev_map_setup(1);
    started = 1;
}

static void read_controller(void) {
    u32 m = 0;
    if (guest_cont_start_read(&pad_queue) == 0) {
        guest_receive_message(&pad_queue, &m, BLOCK);
        osContGetReadData_recomp(pads);
    }
}

/* A load in progress: TG_DEV_FADE_FRAMES of fading out with the players still updated, then the
 * players gone for TG_DEV_ABSENT_FRAMES, then the new map. True while the players are gone. */
static int advance_load(void) {
    if (load_frames == 0) {
        return 0;
    }
    if (load_map >= TG_DEV_NEVER_LOADS && load_frames == TG_DEV_ABSENT_FRAMES + 1u) {
        return 0; /* fades for ever */
    }
    if (--load_frames == 0) {
        MAP_ID = load_map;
        ENTRANCE_ID = load_entrance;
        GAME_MODE = MODE_GAMEPLAY;
        BUSY_BYTE = 0;
        dev_map_setup(1);
        return 0;
    }
    return load_frames <= TG_DEV_ABSENT_FRAMES;
}

void dev_frame(void) {
    if (!started) {
        start_fixture();
    }
    read_controller();
    if (!advance_load()) {
        for (u32 i = 0; i < 2; i++) {
            dev_player_frame(PLAYER_TABLE[i]);
            dev_after_update(PLAYER_TABLE[i]);
        }
    }
    DEV_WORD(TG_DEV_FRAMES) = DEV_WORD(TG_DEV_FRAMES) + 1u;
}
