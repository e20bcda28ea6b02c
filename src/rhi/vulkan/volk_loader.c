/* The volk loader, compiled from the source Debian ships beside its header. */
#include <volk.c>
