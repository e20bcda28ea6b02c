/* Test mod A: exports a function, offers an event and triggers it from a hook at the entry of a game
 * function, hooks the same function's return, replaces another game function and reads its configuration
 * and a program hash map from there, and moves the game's saves to the file its configuration names. */
#include "mod_log.h"

extern int recomphook_get_return_s32(void);
extern unsigned recomp_get_config_u32(const char *option_id);
extern double recomp_get_config_double(const char *option_id);
extern char *recomp_get_config_string(const char *option_id);
extern void recomp_free_config_string(char *text);
extern void recomp_change_save_file(const char *name);
extern unsigned recomputil_create_u32_value_hashmap(void);
extern int recomputil_u32_value_hashmap_insert(unsigned map, unsigned key, unsigned value);
extern int recomputil_u32_value_hashmap_get(unsigned map, unsigned key, unsigned *value);

/* The mod's event: calling it runs every callback registered on it. */
extern void mod_a_event(int value);

int mod_a_triple(int x) {
    return 3 * x;
}

void mod_a_on_entry(int x) {
    mod_log(0xA1000000u | (unsigned)x);
    mod_a_event(x);
}

void mod_a_on_return(void) {
    mod_log(0xA2000000u | (unsigned)recomphook_get_return_s32());
}

int mod_a_replacement(int x) {
    unsigned map = recomputil_create_u32_value_hashmap();
    unsigned value = 0;
    recomputil_u32_value_hashmap_insert(map, 5, recomp_get_config_u32("count"));
    if (recomputil_u32_value_hashmap_get(map, 5, &value)) {
        mod_log(0xA3000000u | value);
    }
    mod_log((unsigned)(int)(recomp_get_config_double("scale") * 100.0));
    char *slot = recomp_get_config_string("save_slot");
    if (slot) {
        unsigned length = 0;
        while (slot[length] != 0) {
            length++;
        }
        mod_log(0xA4000000u | (length << 8) | (length ? (unsigned char)slot[length - 1] : 0u));
        recomp_change_save_file(slot);
        recomp_free_config_string(slot);
    }
    return x + 100;
}
