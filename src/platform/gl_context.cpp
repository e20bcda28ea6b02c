/*
 * Builds an EGL display, config, context and, for a window, a surface, and tears them down again.
 * create() stores what it has made in the members step by step, so that a failure part way can
 * call destroy() to release just that. makeCurrent() and swapBuffers() then work on those members.
 * Call destroy() before using create() again on the same object, since create() overwrites the
 * members without releasing them. The SDL window stays the caller's and is not closed here.
 */
#include "platform/gl_context.h"
#include "platform/display_connection.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

PFNEGLGETPLATFORMDISPLAYEXTPROC platformDisplayFunction() {
    return reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
}

// Looks for the name as a whole word in the space-separated list: strstr alone would also accept
// it as the start of a longer name. Asking without a display gives the client extensions, or null
// where EGL does not support that query.
bool hasClientExtension(const char* name) {
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (list == nullptr)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    }
    return false;
}

} // namespace

GLContext::~GLContext() {
    destroy();
}

bool GLContext::create(const GLContextRequest& request) {
    window_ = request.window;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = platformDisplayFunction();
    if (getPlatformDisplay == nullptr) {
        std::fprintf(stderr, "rhi_gles: eglGetPlatformDisplayEXT is not available.\n");
        return false;
    }
    Window xWindow = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    if (window_ != nullptr) {
        SDL_SysWMinfo info;
        // SDL reads the version to know which layout of the struct the caller has, so it must be
        // set first.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
            std::fprintf(stderr, "rhi_gles: the window is not an X11 window.\n");
            return false;
        }
        xWindow = info.info.x11.window;
        // The display string of SDL's connection leads to the same X server, where the window's id
        // is valid on the second connection too.
        auto* x = static_cast<Display*>(open_x_display(DisplayString(info.info.x11.display)));
        if (x == nullptr) {
            std::fprintf(stderr, "rhi_gles: could not open a connection to the X server.\n");
            return false;
        }
        // Stored before EGL starts, so that destroy() closes the connection if initialisation
        // fails; display_ is still null then, and the EGL calls are skipped.
        xDisplay_ = x;
        display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
    } else {
        if (!hasClientExtension("EGL_MESA_platform_surfaceless")) {
            std::fprintf(stderr, "rhi_gles: EGL has no surfaceless platform.\n");
            return false;
        }
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        std::fprintf(stderr, "rhi_gles: eglInitialize failed (0x%X).\n", unsigned(eglGetError()));
        destroy();
        return false;
    }
    display_ = display;
    // The bound API is per-thread state that eglCreateContext reads, so it must be set before the
    // context is made.
    if (!eglBindAPI(request.gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
        std::fprintf(stderr, "rhi_gles: eglBindAPI failed.\n");
        destroy();
        return false;
    }

    // The config: with a window, the one whose native visual is the window's; without, any that renders
    // the API (the context never draws to a surface of its own).
    const EGLint renderable = request.gles ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT;
    // A surface type of 0 asks for no surface support. Leaving the attribute out would not do the
    // same, as its default is EGL_WINDOW_BIT.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, window_ != nullptr ? EGL_WINDOW_BIT : 0,
                                       EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
    EGLint count = 0;
    // The first call just counts; count stays 0 if it fails, which ends in the message for no
    // config.
    eglChooseConfig(display, configAttributes, nullptr, 0, &count);
    std::vector<EGLConfig> configs(size_t(count > 0 ? count : 0));
    if (count > 0)
        eglChooseConfig(display, configAttributes, configs.data(), count, &count);
    EGLConfig chosen = nullptr;
    if (window_ != nullptr) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(static_cast<Display*>(xDisplay_), xWindow, &attributes);
        // An X window's visual is fixed when the window is made, and EGL refuses a window surface
        // whose config does not match it.
        const VisualID visual = attributes.visual != nullptr ? XVisualIDFromVisual(attributes.visual) : 0;
        for (EGLConfig c : configs) {
            EGLint id = 0;
            if (eglGetConfigAttrib(display, c, EGL_NATIVE_VISUAL_ID, &id) && VisualID(id) == visual) {
                chosen = c;
                break;
            }
        }
    } else if (!configs.empty()) {
        chosen = configs.front();
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "rhi_gles: could not set a pixel format on the window.\n");
        destroy();
        return false;
    }
    config_ = chosen;

    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,
        request.gles ? 3 : 4,
        EGL_CONTEXT_MINOR_VERSION,
        request.gles ? 2 : 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_CONTEXT_OPENGL_DEBUG,
        request.debug ? EGL_TRUE : EGL_FALSE,
        EGL_NONE,
    };
    // The profile mask means nothing to ES; drop it there.
    std::vector<EGLint> attributes(std::begin(contextAttributes), std::end(contextAttributes));
    // Indexes 4 and 5 are the mask's key and value; they go as a pair, or the rest of the list
    // would be read out of step.
    if (request.gles)
        attributes.erase(attributes.begin() + 4, attributes.begin() + 6);
    EGLContext context = eglCreateContext(display, chosen, EGL_NO_CONTEXT, attributes.data());
    if (context == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "rhi_gles: could not create an %s context.\n",
                     request.gles ? "OpenGL ES 3.2" : "OpenGL 4.3 core");
        destroy();
        return false;
    }
    context_ = context;
    if (window_ != nullptr) {
        EGLSurface surface = eglCreateWindowSurface(display, chosen, EGLNativeWindowType(xWindow), nullptr);
        if (surface == EGL_NO_SURFACE) {
            std::fprintf(stderr, "rhi_gles: eglCreateWindowSurface failed (0x%X).\n",
                         unsigned(eglGetError()));
            destroy();
            return false;
        }
        surface_ = surface;
    }
    // makeCurrent() reads display_, context_ and surface_, so it comes after they are stored.
    if (!makeCurrent()) {
        std::fprintf(stderr, "rhi_gles: could not create an %s context.\n",
                     request.gles ? "OpenGL ES 3.2" : "OpenGL 4.3 core");
        destroy();
        return false;
    }
    return true;
}

void GLContext::destroy() {
    if (display_ != nullptr) {
        // EGL puts off destroying a context or surface that is current, so both are unbound first.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != nullptr)
            eglDestroySurface(display_, surface_);
        if (context_ != nullptr)
            eglDestroyContext(display_, context_);
        eglTerminate(display_);
        eglReleaseThread();
    }
    surface_ = nullptr;
    context_ = nullptr;
    display_ = nullptr;
    config_ = nullptr;
    // The X connection goes last, because EGL uses it until eglTerminate.
    if (xDisplay_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(xDisplay_));
        xDisplay_ = nullptr;
    }
}

bool GLContext::makeCurrent() {
    const EGLSurface surface = surface_ != nullptr ? EGLSurface(surface_) : EGL_NO_SURFACE;
    return eglMakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

void* GLContext::procAddress(const char* name) const {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

bool GLContext::swapBuffers() {
    if (surface_ == nullptr)
        return false;
    return eglSwapBuffers(display_, surface_) == EGL_TRUE;
}

bool GLContext::setSwapInterval(int interval) {
    if (surface_ == nullptr)
        return false;
    // The interval applies to the surface current on this thread, so makeCurrent() must have
    // succeeded.
    return eglSwapInterval(display_, interval) == EGL_TRUE;
}

void GLContext::windowClientSize(SDL_Window* window, uint32_t& width, uint32_t& height) {
    width = 0;
    height = 0;
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0)
        return;
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // A negative size must be caught before the cast, which would turn -1 into 4294967295.
    width = w > 0 ? uint32_t(w) : 0;
    height = h > 0 ? uint32_t(h) : 0;
}

} // namespace platform
