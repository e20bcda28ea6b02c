/* The input object's button-enable functions (enable_functions.h) for the road on the system emulator's
 * board, where the program's own copies cannot run: guest words are the board's memory, the word check
 * the console memory's 8 MiB, the held and enable tests the game's routines. road_start.S jumps here from
 * the functions' addresses. */
#include "game.h"

typedef u32 (*Test)(u32 self, u32 value);
static Test volatile held_test = (Test)0x800919F4u;
static Test volatile enable_test = (Test)0x80098024u;

#define ENABLE_WORD(p) (*(volatile u32*)(p))
#define ENABLE_PASSES(p) (((p)&3u) == 0 && (p) >= 0x80000000u && (p) <= 0x807FFFFCu)
#define ENABLE_HELD(self, button) held_test(self, button)
#define ENABLE_TEST(self, id) enable_test(self, id)
#include "enable_functions.h"

u32 road_read_enable_bit(u32 self, u32 bit) {
    return enable_read_bit(self, bit);
}

void road_write_enable_bit(u32 self, u32 bit, u32 on) {
    enable_write_bit(self, bit, on);
}

u32 road_enable_step(u32 self, u32 button, u32 id) {
    return enable_step(self, button, id);
}
