/* The front-end scene: with TG_CONFIG_FRONTEND the game runs it alone, as a real game's opening screens.
 * It reads controller 0 once a retrace and keeps each read; it enters its screens' overlays through the
 * game's stubs (testgame/overlays.h), which the game layer's dispatcher runs with its diagnostics around
 * them: from read TG_FE_INTRO_READS on the title (208, entry 0) every read, and once START is held the
 * file select (205, entry 1) every read. The scene ends with the read in which
 * the file select sees A, or after TG_FE_MAX_READS reads.
 *
 * Read by the game's MIPS C and by the host's C++: macros only.
 *
 * Its record (byte offsets from TG_FE_ADDRESS):
 *   0x00 done      1 once the scene has ended
 *   0x04 reads     reads kept
 *   0x08 screen    the screen shown: 0 (intro), 208 or 205
 *   0x40 reads     one word each: buttons << 16 | (u8)stick x << 8 | (u8)stick y
 */
#ifndef TESTGAME_FRONTEND_H
#define TESTGAME_FRONTEND_H

#define TG_CONFIG_FRONTEND 0x10000u

#define TG_FE_ADDRESS 0x80438000u
#define TG_FE_DONE 0x00u
#define TG_FE_READS 0x04u
#define TG_FE_SCREEN 0x08u
#define TG_FE_LEDGER 0x40u
#define TG_FE_MAX_READS 600u
#define TG_FE_INTRO_READS 60u

#endif
