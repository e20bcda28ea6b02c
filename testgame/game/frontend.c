/* The front-end scene (testgame/frontend.h). */
#include "testgame/frontend.h"
#include "game.h"

#define FE_WORD(offset) (*(volatile u32*)(TG_FE_ADDRESS + (offset)))
#define BUTTON_A 0x8000u
#define BUTTON_START 0x1000u

/* The screens' overlays, entered through the game's stubs (overlays.c, overlay_stubs.S). */
void overlay_system_start(void);
u32 overlay_call_205_1(void);
u32 overlay_call_208_0(void);

static MesgQueue pad_queue;
static u32 pad_slots[1];
static ContPad pads[4];
static ContStatus statuses[4];

/* Takes one controller sample per retrace and moves from screen 0 to 208 to 205, until A confirms
   or the reads run out; the done word is set either way. */
void frontend_scene(void) {
    overlay_system_start();
    guest_create_message_queue(&pad_queue, pad_slots, 1);
    guest_set_event_message(EVENT_SI, &pad_queue, 0);
    u8 pattern = 0;
    osContInit_recomp(&pad_queue, &pattern, statuses);
    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 1);
    u32 screen = 0, confirmed = 0;
    for (u32 n = 0; n < TG_FE_MAX_READS && !confirmed; n++) {
        guest_receive_message(&retrace_queue, NULL, BLOCK);
        u32 m = 0;
        /* Waits for the completion message only if the read started; after a failed start, pads
           keeps the previous sample, which is logged again. */
        if (guest_cont_start_read(&pad_queue) == 0) {
            guest_receive_message(&pad_queue, &m, BLOCK);
            osContGetReadData_recomp(pads);
        }
        const ContPad pad = pads[0];
        /* The u8 casts stop a negative stick value from spreading into the upper bits: buttons
           0x8000, x 5, y -3 give 0x800005FD. */
        FE_WORD(TG_FE_LEDGER + 4 * n) =
            ((u32)pad.buttons << 16) | ((u32)(u8)pad.stick_x << 8) | (u8)pad.stick_y;
        FE_WORD(TG_FE_READS) = n + 1;
        /* At most one step per read, so Start and A pressed together on 208 only reach 205. */
        if (screen == 0 && n + 1 >= TG_FE_INTRO_READS) {
            screen = 208;
        } else if (screen == 208 && (pad.buttons & BUTTON_START)) {
            screen = 205;
        } else if (screen == 205 && (pad.buttons & BUTTON_A)) {
            confirmed = 1;
        }
        FE_WORD(TG_FE_SCREEN) = screen;
        if (screen == 208) {
            overlay_call_208_0();
        } else if (screen == 205) {
            overlay_call_205_1();
        }
    }
    FE_WORD(TG_FE_DONE) = 1;
}
