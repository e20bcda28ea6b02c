#include <cstdio>

#include "runtime/guest_context.h"

int main() {
    std::fprintf(stderr, "[velto] headless start: no window or renderer yet; register record is %zu bytes\n",
                 sizeof(GuestCpuContext));
    return 0;
}
