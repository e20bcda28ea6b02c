// SDL keeps per-thread error buffers of threads it did not start, and its X11 and D-Bus back ends keep
// allocations until the process ends; those are not leaks of the input mapping.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n"
           "leak:libdbus-1.so\n"
           "leak:libX11.so\n";
}
