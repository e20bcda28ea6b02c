/* The game layer's overlay dispatcher for the road on the system emulator's board: the stubs' system call
 * comes here (road_start.S) with the stub's address, whose two words name the overlay and the entry, and
 * the entry runs the test game's function for it (TG_OVERLAY_ENTRIES) with the caller's arguments. The
 * records stay where they are: the entries' code is the image's own. */
#include "game.h"
#include "testgame/overlays.h"

typedef u32 (*Entry)(u32 a0, u32 a1, u32 a2, u32 a3);

#define DECLARE(name) extern char name[];
TG_OVERLAY_FUNCTIONS(DECLARE)
#undef DECLARE

#define ROW(number, ...) {number, {__VA_ARGS__}},
static const struct {
    u32 number;
    const char* entries[4];
} overlays[] = {TG_OVERLAY_ENTRIES(ROW)};
#undef ROW

u32 road_overlay_stub;

u32 road_overlay_dispatch(u32 a0, u32 a1, u32 a2, u32 a3) {
    const u32 number = (*(volatile u32*)road_overlay_stub >> 6) & 0xFFFFFu;
    const u32 entry = (*(volatile u32*)(road_overlay_stub + 4) & 0xFFFFu) / 4u;
    for (u32 i = 0; i < sizeof overlays / sizeof overlays[0]; i++) {
        if (overlays[i].number == number && entry < 4 && overlays[i].entries[entry] != 0) {
            return ((Entry)overlays[i].entries[entry])(a0, a1, a2, a3);
        }
    }
    return 0;
}
