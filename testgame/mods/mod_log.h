/* What the test mods saw, for the host to read: a count at LOG[0], then the words in order. */
#ifndef TESTGAME_MOD_LOG_H
#define TESTGAME_MOD_LOG_H

#define MOD_LOG_ADDRESS 0x80500000u
#define MOD_LOG ((volatile unsigned *)MOD_LOG_ADDRESS)
/* The EEPROM block the mods scene writes its marker to, after the mods had their say. */
#define TG_MODS_SAVE_BLOCK 8

static inline void mod_log(unsigned word) {
    unsigned n = MOD_LOG[0];
    MOD_LOG[1 + n] = word;
    MOD_LOG[0] = n + 1;
}

#endif
