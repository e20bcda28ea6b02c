/* The road's button-enable step (testgame/model_road.h, TG_ROAD_ENABLE): each model frame an input
 * object asks the game's step at 0x800979D8 whether its button may act, with the attract demo's words
 * set as the demo would have them, and the enable ledger keeps what the step saw and left. */
#include "game.h"
#include "testgame/model_road.h"

#define ENABLE_STEP 0x800979D8u
#define GAME_MODE (*(volatile s16*)0x80127632u)
#define DEMO_SUB (*(volatile u8*)0x80135471u)
#define DEMO_POSITION (*(volatile s32*)0x8012D5B8u)
#define ENABLE_WORD(frame, field)                                                                            \
    (*(volatile u32*)(TG_ENABLE_ADDRESS + ((frame)-1) * TG_ENABLE_ENTRY_SIZE + (field)))

typedef u32 (*EnableStep)(u32 self, u32 button, u32 id);
/* Called through a pointer the compiler cannot see through: a call by the function map's lookup. */
static EnableStep volatile enable_step = (EnableStep)ENABLE_STEP;

/* The input object: its key record at +0x40, its enable record at +0xA4 and, for the game layer's held
 * test, the buttons held at +0x190. */
static u32 input_object[0x68];
static u32 key_record[8];    /* +0: the state record; +0x18 + button: the previous byte */
static u32 state_record[64]; /* byte per button: the map m; +m * 0x38 + 0x24: the button word */
static u32 enable_record[2]; /* +0: what the enable test reads, +4: the bits the step sets */

/* The game's enable test: bit id of the enable record's first word. */
FIXED_ROUTINE(80098024) u32 road_enable_test(u32 self, u32 id) {
    const u32* record = (const u32*)*(volatile u32*)(self + 0xA4u);
    return (record[0] >> (id & 31u)) & 1u;
}

void road_enable_frame(u32 frame) {
    if (frame == 1) {
        input_object[0x40 / 4] = (u32)key_record;
        input_object[0xA4 / 4] = (u32)enable_record;
        key_record[0] = (u32)state_record;
        for (u32 b = 0; b < 4; b++) {
            ((volatile u8*)key_record)[0x18 + b] = (u8)(0x10 + b);
            ((volatile u8*)state_record)[b] = (u8)b;
            state_record[(b * 0x38 + 0x24) / 4] = 0xB0000000u | b;
        }
    }
    /* Every mix of held and enabled over the frames, each with the id's bit set and clear: an id stays for
     * two frames, so a bit set in one frame is held in the next, and 32 shares id 0's bit. */
    const u32 button = frame % 4, id = (frame / 2 * 8) % 40;
    input_object[0x190 / 4] = frame % 3 != 0 ? 1u << button : 0;
    enable_record[0] = (frame / 3) % 2 != 0 ? 0xFFFFFFFFu : 0;
    const s16 mode = GAME_MODE;
    const u8 sub = DEMO_SUB;
    GAME_MODE = 5;
    DEMO_SUB = 5;
    DEMO_POSITION = (s32)frame;
    const u32 before = enable_record[1];
    const u32 result = enable_step((u32)input_object, button, id);
    GAME_MODE = mode;
    DEMO_SUB = sub;
    if (frame <= TG_ENABLE_MAX_FRAMES) {
        ENABLE_WORD(frame, TG_ENABLE_SELF) = (u32)input_object;
        ENABLE_WORD(frame, TG_ENABLE_BUTTON_ID) = button << 16 | id;
        ENABLE_WORD(frame, TG_ENABLE_HELD) = input_object[0x190 / 4];
        ENABLE_WORD(frame, TG_ENABLE_WORD0) = enable_record[0];
        ENABLE_WORD(frame, TG_ENABLE_BEFORE) = before;
        ENABLE_WORD(frame, TG_ENABLE_AFTER) = enable_record[1];
        ENABLE_WORD(frame, TG_ENABLE_RESULT) = result;
    }
}
