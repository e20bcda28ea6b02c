/* The test game's overlay system (testgame/overlays.h): the routines the game layer's loader calls at the
 * real game's addresses (the heap it allocates records from, the copy and cache steps around it), the
 * overlays' entries, and the start that points the loader at the table. */
#include "testgame/overlays.h"
#include "game.h"

#define WORD(address) (*(volatile u32*)(address))

/* Records come from a heap of their own, never given back: every overlay stays loaded. */
static u8 overlay_heap[0x1000] __attribute__((aligned(16)));
static u32 overlay_heap_used;

FIXED_ROUTINE(8001ACEC) u32 overlay_heap_alloc(u32 size, u32 mode) {
    (void)mode;
    const u32 rounded = (size + 15u) & ~15u;
    if (overlay_heap_used + rounded > sizeof overlay_heap) {
        return 0;
    }
    const u32 at = (u32)&overlay_heap[overlay_heap_used];
    overlay_heap_used += rounded;
    return at;
}

FIXED_ROUTINE(8001B084) void overlay_heap_free(u32 record) {
    (void)record;
}

FIXED_ROUTINE(8001B3B0) void overlay_before_copy(u32 record) {
    (void)record;
}

FIXED_ROUTINE(80082380) void overlay_after_copy(u32 unused, u32 record) {
    (void)unused, (void)record;
}

FIXED_ROUTINE(80082428) void overlay_before_unload(u32 record, u32 flag) {
    (void)record, (void)flag;
}

FIXED_ROUTINE(8002E660) void overlay_flush_data(u32 base, u32 size) {
    (void)base, (void)size;
}

FIXED_ROUTINE(80030AB0) void overlay_flush_code(u32 base, u32 size) {
    (void)base, (void)size;
}

void overlay_system_start(void) {
    WORD(TG_OVERLAY_TABLE_WORD) = TG_OVERLAY_TABLE_OFFSET;
    WORD(TG_OVERLAY_COUNT_WORD) = 0;
    WORD(TG_OVERLAY_COUNT_WORD + 4) = 0;
}

/* The entries. An entry index an overlay has but the game never calls does nothing. */
__attribute__((used)) u32 overlay_entry_unused(void) {
    return 0;
}

/* The front end's screens, overlay 208 entry 0 (the title) and 205 entry 1 (the file select): each counts
 * its calls. */
static u32 screen_calls[2];
__attribute__((used)) u32 overlay_title_screen(void) {
    return ++screen_calls[0];
}

__attribute__((used)) u32 overlay_file_select(void) {
    return ++screen_calls[1];
}

/* Overlay 698 entry 0, one tick of the attract demo: counts the ticks in the object it is handed. */
__attribute__((used)) u32 overlay_demo_tick(u32* ticks) {
    ticks[0] += 1;
    return ticks[0];
}

/* Overlay 781 entry 3, the camera pivot of demo 4, and the camera overlays 783 and 785: each leaves a
 * mark of its own in the camera node. */
__attribute__((used)) u32 overlay_camera_pivot(u32* node) {
    node[0x48 / 4] += 1;
    return node[0x48 / 4];
}

__attribute__((used)) u32 overlay_camera_783(u32* node) {
    node[0x4C / 4] ^= 0x783u;
    return 0;
}

__attribute__((used)) u32 overlay_camera_785(u32* node) {
    node[0x4C / 4] ^= 0x785u;
    return 1;
}

/* Overlay 539 entry 0, the plain egg's update: moves the egg actor along x. Overlay 837 entry 3, a hit
 * test: hits on every other call. */
__attribute__((used)) u32 overlay_egg_update(float* actor) {
    actor[0x04 / 4] += 2.0f;
    return 0;
}

static u32 hit_calls;
__attribute__((used)) u32 overlay_hit_test(u32 actor) {
    (void)actor;
    hit_calls++;
    return hit_calls & 1u;
}
