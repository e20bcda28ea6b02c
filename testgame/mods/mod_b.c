/* Test mod B: imports A's export, listens to A's event, hooks the entry of the game function A hooks,
 * calls a function of its own native library, and binds a function of an optional dependency that is
 * not installed (never called). */
#include "mod_log.h"

extern int mod_a_triple(int x);
extern int mod_b_native_add_one(int x);
extern int absent_mod_function(int x);

void mod_b_on_a_event(int x) {
    mod_log(0xB1000000u | (unsigned)x);
    mod_log((unsigned)mod_a_triple(x));
    mod_log((unsigned)mod_b_native_add_one(x));
}

void mod_b_on_entry(int x) {
    mod_log(0xB0000000u | (unsigned)x);
}

int mod_b_uses_absent(int x) {
    return absent_mod_function(x);
}
