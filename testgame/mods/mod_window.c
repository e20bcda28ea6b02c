/* Test mod "window": reads the window's size the way a widescreen mod does, through the program's
 * recomp_get_window_resolution, and logs it from a hook at the entry of the hooked game function. */
#include "mod_log.h"

extern void recomp_get_window_resolution(unsigned *width, unsigned *height);

void mod_window_on_entry(int x) {
    (void)x;
    unsigned width = 0;
    unsigned height = 0;
    recomp_get_window_resolution(&width, &height);
    mod_log(0xC0000000u | width);
    mod_log(0xC1000000u | height);
}
