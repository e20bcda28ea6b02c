/* The model road (testgame/model_road.h) by itself on the system emulator's board: the frames velto-
 * testgame's scenarios run after the scenes, with the same words in the road's block, then the whole
 * console memory to the emulator's standard output. The emulator's loader puts the variant and the frame
 * count in the parameter words before the road starts. */
#include "game.h"
#include "testgame/model_road.h"

#define PARAMETERS 0x807F0000u
#define PARAMETER(i) (*(volatile u32*)(PARAMETERS + 4u * (i)))
#define ROAD_WORD(offset) (*(volatile u32*)(TG_ROAD_ADDRESS + (offset)))
#define MEMORY_BYTES (8u << 20)

void road_demo_before(void);
void road_frame(void);
void road_demo_after(void);
u32 road_qemu_write(u32 fd, const void* buffer, u32 length);

u32 road_qemu_main(void) {
    const u32 variant = PARAMETER(0), frames = PARAMETER(1);
    ROAD_WORD(TG_ROAD_WANTED) = frames;
    ROAD_WORD(TG_ROAD_REPEATS) = 1;
    ROAD_WORD(TG_ROAD_VARIANT) = variant;
    /* Two frames more than wanted: the game's loop keeps calling the road until the host reads it. */
    for (u32 f = 0; f < frames + 2; f++) {
        road_demo_before();
        road_frame();
        road_demo_after();
        ROAD_WORD(TG_ROAD_FINISHED) = ROAD_WORD(TG_ROAD_FRAMES);
    }
    return road_qemu_write(1, (const void*)0x80000000u, MEMORY_BYTES) == MEMORY_BYTES ? 0 : 1;
}
