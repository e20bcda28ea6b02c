/*
 * Defines the process-wide GL table and fills it by expanding the header's function list once per
 * use: one expansion resolves and stores the pointers, another counts the rows. Loading also
 * records the calling thread, which assertGLThread later compares against. The load has to run on
 * the thread that will issue GL calls, before anything goes through the table.
 */
#include "rhi/opengl/gl_functions.h"

#include <cstdio>

namespace rhi {

GLFunctions gl;
std::thread::id glOwnerThread;

bool loadGLFunctions(const std::function<void*(const char*)>& lookup,
                     const std::function<bool(const char*)>& available) {
    bool ok = true;
    // Set before any lookup and kept even when loading fails. A later load from another thread
    // moves ownership to that thread.
    glOwnerThread = std::this_thread::get_id();
// Some loaders, wglGetProcAddress among them, report failure as 1, 2, 3 or -1 as well as null, so
// these are folded into null. Others return a non-null stub for names the driver lacks, hence the
// extra `available` test for optional rows: a non-null glClipControlEXT that `available` rejects
// is stored as null. Mandatory rows never ask `available`. A missing one clears `ok` without
// stopping, so one run prints every missing name.
#define RHI_GL_LOAD(name, type, optional)                                                                    \
    {                                                                                                        \
        void* p = lookup(#name);                                                                             \
        const auto bad = reinterpret_cast<intptr_t>(p);                                                      \
        if (bad == 1 || bad == 2 || bad == 3 || bad == -1)                                                   \
            p = nullptr;                                                                                     \
        if (optional && p != nullptr && !available(#name))                                                   \
            p = nullptr;                                                                                     \
        gl.name = reinterpret_cast<type>(p);                                                                 \
        if (p == nullptr && !optional) {                                                                     \
            std::fprintf(stderr, "rhi_gles: missing entry point %s.\n", #name);                              \
            ok = false;                                                                                      \
        }                                                                                                    \
    }
    RHI_GL_FUNCTIONS(RHI_GL_LOAD)
#undef RHI_GL_LOAD
    return ok;
}

// Counts rows of the list, optional ones included, whether or not they were loaded.
size_t glFunctionCount() {
    size_t n = 0;
#define RHI_GL_COUNT(name, type, optional) ++n;
    RHI_GL_FUNCTIONS(RHI_GL_COUNT)
#undef RHI_GL_COUNT
    return n;
}

} // namespace rhi
