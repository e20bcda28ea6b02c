/* The game routines that must behave for two players once the program pairs them: a model drawn with
 * lighting, an actor's event query, the object list's update and the hero's form (testgame/two_players.h
 * has the values). Like the two-player scene, it enters the developer fixture's start map through the map
 * setup; with one player every routine answers for itself. Without the game layer it records nothing.
 *
 * The routines below sit at the real game's addresses and do the least that gives the program's hooks a
 * real answer. An actor is 0x80 bytes: its first word, its position at +4, its descriptor at +0x20 (whose
 * first word is its kind), its info record at +0x24 (a 16-bit value, then a word), its flags at +0x65 and
 * +0x74 and its state at +0x72. A list object's id record holds the object at +0x28. A player's identity
 * word is at +0x184 of its object.
 */
#include "game.h"
#include "testgame/dev_fixture.h"
#include "testgame/overlays.h"
#include "testgame/two_players.h"

#define PLAYER_TABLE ((volatile u32*)0x80135490u)
#define PLAYER_COUNT (*(volatile u16*)0x801276D2u)
#define LIST_PHASE (*(volatile u32*)0x80127674u)
#define ACTIVE_LIST (*(volatile u32*)0x80132E8Cu)
#define LIST_MODE (*(volatile u16*)0x80132E9Cu)
#define FORM_BLOCK ((volatile u8*)0x80127040u)
#define FORM_BLOCK_BYTES 0x44u
#define CURRENT_FORM (*(volatile u8*)0x8012704Cu)
#define PLAYER_INDEX (*(volatile u32*)0x801354DCu)
#define CACHED_PLAYER ((volatile u32*)0x80136F50u)
#define LOADED_COUNT (*(volatile u32*)(TG_OVERLAY_COUNT_WORD))
#define LOADED_LIST ((volatile u32*)0x80126738u)

#define WORD_AT(base, offset) (*(volatile u32*)((u32)(base) + (offset)))
#define HALF_AT(base, offset) (*(volatile u16*)((u32)(base) + (offset)))
#define BYTE_AT(base, offset) (*(volatile u8*)((u32)(base) + (offset)))
#define O_CHARACTER 0xA0u
#define O_POSITION 0xE4u /* the position record: three floats */
#define O_IDENTITY 0x184u
#define C_NEXT_FORM 0x2Au
#define C_NEXT_DRAGON 0x2Bu
#define A_DESCRIPTOR 0x20u
#define A_INFO 0x24u
#define A_FLAGS 0x65u
#define A_STATE 0x72u
#define A_EVENT_FLAGS 0x74u
#define ID_OBJECT 0x28u

#define EVENT_KIND 0x0039021Bu
#define OTHER_KIND 0x01A10150u
#define LIST_KIND 0x01C401E5u
#define APPLY_ARGUMENT 0x77u
#define OWN_LIST_MODE 1u
#define FIRST_FORM 5u
#define NEW_FORM 3u
#define FIRST_IDENTITY 0x1D000001u
#define SECOND_IDENTITY 0x1D000002u

void dev_map_setup(u32 asked);
void dev_transition(u32 object);
void dev_set_dragon(u32 on);
u32 dev_allocation_note(u32 index);
void dev_clear_allocation_notes(void);
u32 two_model_instance(u32 model, u32 asset, u32 private_copy, u32 lighting);
u32 two_actor_event(u32 actor, u32 event);
u32 two_list_object(u32 id);
u32 layer_actor_target(const u32* actor, const float* target); /* game_layer_frames.S */
u32 overlay_call_300_0(u32 actor);                             /* overlay_stubs.S */
u32 overlay_call_301_0(u32 actor);
u32 overlay_call_302_0(u32 actor);
u32 overlay_call_303_0(u32 actor);
u32 overlay_call_304_0(u32 actor);
u32 overlay_call_305_0(u32 actor);
u32 overlay_call_306_0(u32 actor);
u32 overlay_call_307_0(u32 actor);
u32 overlay_call_307_1(u32 actor);
u32 overlay_call_308_0(u32 words);
u32 overlay_call_308_1(u32 words);
void overlay_system_start(void); /* overlays.c */

/* What the routines saw. */
static u32 private_asked;
static u32 event_runs;
static u32 follow_ups;
static u32 applied_ids[4];
static u32 applied_count;
static u32 applied_mode;
static u32 applied_argument;
static u32 draw_lighting;

static u8 model[0x20] __attribute__((aligned(8)));

/* The game's model draw: one instance of the object's model, lit as the scene asks. */
FIXED_ROUTINE(80092EC8) void two_draw_model(u32 object) {
    (void)object;
    (void)two_model_instance((u32)model, 0x12u, 0, draw_lighting);
}

/* The game's draw of a distant model: the same instance, lit as the scene asks. */
FIXED_ROUTINE(800941C8) void two_draw_lod(u32 object) {
    (void)object;
    (void)two_model_instance((u32)model, 0x13u, 0, draw_lighting);
}

/* The game's test of a player identity: it knows only the first player's. */
FIXED_ROUTINE(800F65D0) u32 two_identity(u32 id) {
    return id == WORD_AT(PLAYER_TABLE[0], O_IDENTITY);
}

/* The game's player queries an actor's target asks: whether player `slot` is there and playing, and
 * where it stands. */
FIXED_ROUTINE(800F6438) u32 two_player_present(u32 slot) {
    return PLAYER_TABLE[slot] != 0;
}

FIXED_ROUTINE(800F6478) u32 two_player_playing(u32 slot) {
    (void)slot;
    return 1;
}

/* Whether player `slot` is in `state`: player 2 is in state 0x10000 (an actor that leaves players in it
 * alone targets player 1). */
FIXED_ROUTINE(800F64A4) u32 two_player_in_state(u32 slot, u32 state) {
    return slot == 1 && state == 0x10000u;
}

FIXED_ROUTINE(800F5A00) void two_player_place(u32 slot, float* out) {
    const volatile float* p = (const volatile float*)WORD_AT(PLAYER_TABLE[slot], O_POSITION);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

/* The game's player index, and the refresh of its cached data of the targeted player from it. */
FIXED_ROUTINE(800F54E4) u32 two_player_index(void) {
    return PLAYER_INDEX;
}

FIXED_ROUTINE(8010D1E8) void two_refresh_player(void) {
    const u32 index = two_player_index();
    CACHED_PLAYER[0] = index;
    CACHED_PLAYER[1] = PLAYER_TABLE[index & 1u];
}

/* The model-instance routine: answers instance 1 and notes whether a private copy was asked for. */
FIXED_ROUTINE(80100D24) u32 two_model_instance(u32 model_address, u32 asset, u32 private_copy, u32 lighting) {
    (void)model_address, (void)asset, (void)lighting;
    private_asked = private_copy;
    return 1;
}

FIXED_ROUTINE(80100368) u32 two_descriptor(u32 actor) {
    return WORD_AT(actor, A_DESCRIPTOR);
}

FIXED_ROUTINE(80100094) u32 two_actor_info(u32 actor, u32 unused) {
    (void)unused;
    follow_ups |= 1u;
    return WORD_AT(actor, A_INFO);
}

/* The game's own answer to an actor's event: no. */
FIXED_ROUTINE(8010108C) u32 two_actor_event(u32 actor, u32 event) {
    (void)actor, (void)event;
    event_runs++;
    return 0;
}

static u32 event_word;
static u32 event_actor;

FIXED_ROUTINE(800C8B84) void two_event_follow(u32 word) {
    follow_ups |= word == event_word ? 2u : 0u;
}

FIXED_ROUTINE(800FFAB0) void two_event_done(u32 actor) {
    follow_ups |= actor == event_actor ? 4u : 0u;
}

/* The object list's update: the game's own work on the list is not needed here. */
FIXED_ROUTINE(800EB51C) void two_list_update(u32 phase, u32 argument) {
    (void)phase, (void)argument;
}

FIXED_ROUTINE(80106790) u32 two_list_object(u32 id) {
    return WORD_AT(id, ID_OBJECT);
}

FIXED_ROUTINE(800EC7D4) void two_list_apply(u32 id, u32 argument) {
    if (applied_count < 4) {
        applied_ids[applied_count++] = id;
    }
    applied_mode = LIST_MODE;
    applied_argument = argument;
}

/* The game's form query: the current form in the global form block. */
FIXED_ROUTINE(80084FB0) u32 two_form_query(u32 object) {
    (void)object;
    return CURRENT_FORM;
}

static u8 actors[3][0x80] __attribute__((aligned(8)));
static u32 descriptors[3];
static u32 infos[4][2];
static u8 ids[3][0x2C] __attribute__((aligned(8)));
static u32 entries[3][3];
static u32 list_record[3];
static u32 list_slots[3][2];

static u32 draw_asks(u32 object, u32 lighting) {
    draw_lighting = lighting;
    private_asked = 0;
    two_draw_model(object);
    return private_asked;
}

static u32 distant_draw_asks(u32 object) {
    draw_lighting = 1;
    private_asked = 0;
    two_draw_lod(object);
    return private_asked;
}

static u32 actor_events(void) {
    u8* matching = actors[0];
    u8* other = actors[1];
    descriptors[0] = EVENT_KIND;
    descriptors[1] = OTHER_KIND;
    for (u32 i = 0; i < 2; i++) {
        WORD_AT(actors[i], A_DESCRIPTOR) = (u32)&descriptors[i];
        WORD_AT(actors[i], A_INFO) = (u32)infos[0];
        HALF_AT(actors[i], A_STATE) = 0x400u;
        BYTE_AT(actors[i], A_FLAGS) = 0;
        BYTE_AT(actors[i], A_EVENT_FLAGS) = 0x10u;
    }
    infos[0][1] = 0xABCD0001u;
    event_word = infos[0][1];
    event_actor = (u32)matching;
    event_runs = 0;
    follow_ups = 0;
    const u32 answers = (two_actor_event((u32)matching, 62) ? 1u : 0u) |
                        (two_actor_event((u32)other, 62) ? 2u : 0u) |
                        (two_actor_event((u32)matching, 61) ? 4u : 0u);
    return answers;
}

/* Three list objects, all active when the phase begins; the second and third leave the active list during
 * the phase, and the third is matched with another info record by then. */
static u32 list_update(void) {
    for (u32 i = 0; i < 3; i++) {
        u8* object = actors[i];
        descriptors[i] = LIST_KIND;
        WORD_AT(object, 0) = (u32)ids[i];
        WORD_AT(object, A_DESCRIPTOR) = (u32)&descriptors[i];
        WORD_AT(object, A_INFO) = (u32)infos[1 + (i == 2)];
        BYTE_AT(object, A_FLAGS) = 0;
        WORD_AT(ids[i], ID_OBJECT) = (u32)object;
        entries[i][0] = (u32)ids[i];
        entries[i][2] = 1;
        list_slots[i][0] = (u32)entries[i];
    }
    HALF_AT(infos[1], 0) = 5;
    HALF_AT(infos[2], 0) = 5;
    HALF_AT(infos[3], 0) = 5;
    list_record[0] = 8;
    list_record[1] = (u32)list_slots;
    list_record[2] = (u32)list_slots + sizeof(list_slots);
    ACTIVE_LIST = (u32)list_record;
    LIST_MODE = OWN_LIST_MODE;
    applied_count = 0;
    applied_mode = 0;

    LIST_PHASE = 0;
    two_list_update(1, APPLY_ARGUMENT);
    entries[1][2] = 0;
    entries[2][2] = 0;
    WORD_AT(actors[2], A_INFO) = (u32)infos[3];
    LIST_PHASE = 4;
    two_list_update(3, APPLY_ARGUMENT);
    LIST_PHASE = 0;
    u32 applied = 0;
    for (u32 i = 0; i < applied_count; i++) {
        for (u32 k = 0; k < 3; k++) {
            applied |= applied_ids[i] == (u32)ids[k] ? 1u << k : 0u;
        }
    }
    return applied;
}

/* An actor of a kind that follows the nearer player, at the origin, keeping a range of 20 units: its
 * target stands 100 units away, player 2 10 units away. */
static u32 nearest_target_asks(u32 second) {
    static u32 actor[0x20] __attribute__((aligned(8)));
    static u32 descriptor;
    static const float target[3] = {100.0f, 0.0f, 0.0f};
    descriptor = OTHER_KIND;
    WORD_AT(actor, A_DESCRIPTOR) = (u32)&descriptor;
    ((float*)actor)[4] = 20.0f;
    volatile float* p = (volatile float*)WORD_AT(second, O_POSITION);
    const float kept[3] = {p[0], p[1], p[2]};
    p[0] = 10.0f;
    p[1] = 0.0f;
    p[2] = 0.0f;
    const u32 in_range = layer_actor_target(actor, target);
    p[0] = kept[0];
    p[1] = kept[1];
    p[2] = kept[2];
    return in_range;
}

/* The actor overlays (testgame/overlays.h), each with its spawn's stub and the kind of actor whose update
 * the program runs per player; the update of overlay 307 is its entry 1, called through its stub. */
#define ACTOR_OVERLAYS 8u
static const struct {
    u32 number;
    u32 (*spawn)(u32 actor);
    u32 kind;
} actor_overlays[ACTOR_OVERLAYS] = {
    {300, overlay_call_300_0, 0x01A10150u}, {301, overlay_call_301_0, 0x01A20131u},
    {302, overlay_call_302_0, 0x02EF035Cu}, {303, overlay_call_303_0, 0x02F70464u},
    {304, overlay_call_304_0, 0x03040426u}, {305, overlay_call_305_0, 0x01A9046Bu},
    {306, overlay_call_306_0, 0x000A011Au}, {307, overlay_call_307_0, 0x01A40133u},
};

/* An actor of actor overlay k, standing where player 2 stands, spawned by its overlay and updated through
 * the update's address in the loaded record, as the game calls an actor's update: the player index it
 * found in the cached data (0xFFFF: never updated), and bit 8 when the cached data is as before once the
 * update is over. */
static u32 overlay_actor_target(u32 second, u32 k) {
    static u32 actor[0x20] __attribute__((aligned(8)));
    static u32 descriptor;
    descriptor = actor_overlays[k].kind;
    actor[0] = 0x5A5A0000u | actor_overlays[k].number;
    WORD_AT(actor, A_DESCRIPTOR) = (u32)&descriptor;
    HALF_AT(actor, A_STATE) = 0;
    const volatile float* p = (const volatile float*)WORD_AT(second, O_POSITION);
    for (u32 i = 0; i < 3; i++) {
        ((float*)actor)[1 + i] = p[i];
    }
    PLAYER_INDEX = 0;
    CACHED_PLAYER[0] = 0xFFu;
    CACHED_PLAYER[1] = 0;
    if (*(volatile u32*)TG_OVERLAY_TABLE_WORD != TG_OVERLAY_TABLE_OFFSET) {
        overlay_system_start(); /* no front end ran before */
    }
    (void)actor_overlays[k].spawn((u32)actor);
    if (actor_overlays[k].number == 307u) {
        (void)overlay_call_307_1((u32)actor);
        return (actor[0x40 / 4] & 0xFFFFu) | (CACHED_PLAYER[0] == 0xFFu ? 0x100u : 0u);
    }
    u32 update = 0;
    for (u32 i = 0; i < LOADED_COUNT; i++) {
        const u32 record = LOADED_LIST[i];
        if (HALF_AT(record, 0x2C) == actor_overlays[k].number) {
            update = WORD_AT(record, 0x38 + 4);
        }
    }
    if (update == 0) {
        return 0;
    }
    ((void (*)(u32))update)((u32)actor);
    return (actor[0x40 / 4] & 0xFFFFu) | (CACHED_PLAYER[0] == 0xFFu ? 0x100u : 0u);
}

/* The game's routine whose answer the state overlay's words start from for each player. */
#define STATE_SEED 0x0000000Fu
FIXED_ROUTINE(8001211C) u32 two_state_seed(void) {
    return STATE_SEED;
}

/* The state overlay's words: TG_STATE_OVERLAY_WORDS past the code of its loaded record (0: not loaded). */
static u32 state_words(void) {
    for (u32 i = 0; i < LOADED_COUNT; i++) {
        const u32 record = LOADED_LIST[i];
        if (HALF_AT(record, 0x2C) == TG_STATE_OVERLAY) {
            return WORD_AT(record, 0x38) + TG_STATE_OVERLAY_WORDS;
        }
    }
    return 0;
}

/* What the state overlay's two entries answered inside an actor's update. */
static u32 state_answers[2];

static void state_steps(u32 actor) {
    (void)actor;
    state_answers[0] = overlay_call_308_0(state_words());
    state_answers[1] = overlay_call_308_1(state_words());
}

/* An actor of overlay 307 standing where `player` stands, whose update steps the state overlay's words
 * through both entries: the second entry's answer. */
static u32 state_steps_near(u32 player) {
    static u32 actor[0x20] __attribute__((aligned(8)));
    static u32 descriptor;
    descriptor = actor_overlays[7].kind;
    actor[0] = 0x5A5A0000u | TG_STATE_OVERLAY;
    WORD_AT(actor, A_DESCRIPTOR) = (u32)&descriptor;
    HALF_AT(actor, A_STATE) = 0;
    const volatile float* p = (const volatile float*)WORD_AT(player, O_POSITION);
    for (u32 i = 0; i < 3; i++) {
        ((float*)actor)[1 + i] = p[i];
    }
    (void)overlay_call_307_0((u32)actor);
    actor[0x44 / 4] = (u32)state_steps;
    state_answers[0] = state_answers[1] = 0;
    (void)overlay_call_307_1((u32)actor);
    return state_answers[1];
}

/* The state overlay's words stepped inside the updates of actors near player 2 and then near player 1,
 * from the game's own words (5, 0): what the second entry answered for each, and the game's first word
 * after both. */
static void state_overlay_steps(u32 first, u32 second, u32 out[3]) {
    (void)overlay_call_308_0(0); /* loads the overlay */
    const u32 words = state_words();
    if (words == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    WORD_AT(words, 0) = 5;
    WORD_AT(words, 4) = 0;
    out[0] = state_steps_near(second);
    out[1] = state_steps_near(first);
    out[2] = WORD_AT(words, 0);
}

static u32 form_block_sum(void) {
    u32 sum = 0;
    for (u32 i = 0; i < FORM_BLOCK_BYTES; i++) {
        sum = TG_CHECKSUM_STEP(sum, FORM_BLOCK[i]);
    }
    return sum;
}

void scene_two_player_objects(void) {
    TwoPlayerVisit visit;
    if (!two_players_enter(&visit)) {
        return;
    }
    const u32 first = visit.first;
    const u32 second = visit.second;
    const u16 count = PLAYER_COUNT;
    const u32 phase = LIST_PHASE;
    PLAYER_COUNT = 1;
    for (u32 i = 0; i < FORM_BLOCK_BYTES; i++) {
        FORM_BLOCK[i] = (u8)(0x20u + i);
    }
    CURRENT_FORM = FIRST_FORM;
    const u32 identities[2] = {WORD_AT(first, O_IDENTITY), WORD_AT(second, O_IDENTITY)};
    WORD_AT(first, O_IDENTITY) = FIRST_IDENTITY;
    WORD_AT(second, O_IDENTITY) = SECOND_IDENTITY;
    dev_set_dragon(0);
    dev_clear_allocation_notes();

    dev_map_setup(1);
    const u32 allocated[2] = {dev_allocation_note(0), dev_allocation_note(1)};
    scene_value((PLAYER_TABLE[0] != 0) + (PLAYER_TABLE[1] != 0));
    PLAYER_COUNT = PLAYER_TABLE[1] != 0 ? 2 : 1;

    scene_value(draw_asks(first, 1) | draw_asks(second, 1) << 1 | draw_asks((u32)actors[2], 1) << 2);
    scene_value(draw_asks(second, 0));

    scene_value(actor_events());
    scene_value(event_runs);
    scene_value(follow_ups);

    scene_value(list_update());
    scene_value(applied_mode);
    scene_value(LIST_MODE);
    scene_value(applied_argument);

    const u32 block = form_block_sum();
    scene_value(two_form_query(first));
    scene_value(two_form_query(second));
    scene_value(CURRENT_FORM);
    const u32 identity = two_identity(FIRST_IDENTITY) | two_identity(SECOND_IDENTITY) << 1;
    const u32 distant =
        distant_draw_asks(first) | distant_draw_asks(second) << 1 | distant_draw_asks((u32)actors[2]) << 2;
    const u32 nearest = nearest_target_asks(second);
    u32 overlay_targets[ACTOR_OVERLAYS];
    for (u32 k = 0; k < ACTOR_OVERLAYS; k++) {
        overlay_targets[k] = overlay_actor_target(second, k);
    }
    u32 state[3];
    state_overlay_steps(first, second, state);
    /* Player 2 becomes form 3 with the dragon flag, which the game's own flag then loses again. */
    volatile u8* character = (volatile u8*)WORD_AT(second, O_CHARACTER);
    character[C_NEXT_FORM] = NEW_FORM;
    character[C_NEXT_DRAGON] = 1;
    dev_transition(second);
    character[C_NEXT_FORM] = 0;
    character[C_NEXT_DRAGON] = 0;
    scene_value(CURRENT_FORM);
    scene_value(form_block_sum() == block);
    dev_set_dragon(0);
    scene_value(identity);
    scene_value(distant);
    scene_value(allocated[0]);
    scene_value(allocated[1]);

    /* The map is entered again: the players are allocated again, each from its own forms. */
    PLAYER_TABLE[1] = 0;
    dev_clear_allocation_notes();
    dev_map_setup(1);
    scene_value(dev_allocation_note(0));
    scene_value(dev_allocation_note(1));
    scene_value(nearest);
    for (u32 k = 0; k < ACTOR_OVERLAYS; k++) {
        scene_value(overlay_targets[k]);
    }
    for (u32 i = 0; i < 3; i++) {
        scene_value(state[i]);
    }
    WORD_AT(first, O_IDENTITY) = identities[0];
    WORD_AT(second, O_IDENTITY) = identities[1];

    PLAYER_COUNT = count;
    LIST_PHASE = phase;
    two_players_leave(&visit);
}
