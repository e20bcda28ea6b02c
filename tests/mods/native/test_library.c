/* Native libraries as mods bring them, in variants chosen by definitions: the interface version (or none),
   a mod's compiled code with the symbols the program binds (optionally missing one, or with short arrays),
   and plain exports for a manifest's library list. */
#include <stdint.h>

typedef void GuestFunc(uint8_t* rdram, void* ctx);

#ifndef NO_VERSION
int32_t recomp_api_version = API_VERSION;
#endif

#ifdef CODE_LIBRARY
void mod_func_0(uint8_t* rdram, void* ctx) {
    (void)rdram;
    (void)ctx;
}
void named_fn(uint8_t* rdram, void* ctx) {
    (void)rdram;
    (void)ctx;
}
GuestFunc* imported_funcs[IMPORTS];
GuestFunc* reference_symbol_funcs[REFERENCES];
uint32_t base_event_index;
void (*recomp_trigger_event)(uint8_t*, void*, uint32_t);
void* (*get_function)(uint32_t);
void (*cop0_status_write)(void*, uint32_t);
uint64_t (*cop0_status_read)(void*);
void (*switch_error)(const char*, uint32_t, uint32_t);
#ifndef NO_DO_BREAK
void (*do_break)(uint32_t);
#endif
uint32_t* reference_section_addresses;
int32_t section_addresses[4];

int32_t library_section_address(int index) {
    return section_addresses[index];
}
void library_bump_base_event(void) {
    base_event_index += 100;
}
GuestFunc* library_imported(int index) {
    return imported_funcs[index];
}
GuestFunc* library_reference(int index) {
    return reference_symbol_funcs[index];
}
#endif

#ifdef UTIL_EXPORTS
void util_a(uint8_t* rdram, void* ctx) {
    (void)rdram;
    (void)ctx;
}
void UTIL_EXPORTS(uint8_t* rdram, void* ctx) {
    (void)rdram;
    (void)ctx;
}
#endif
