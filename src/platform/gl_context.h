// OpenGL and OpenGL ES contexts through EGL, the stand-in for WGL.
//
// A context is made on the thread that will use it and stays current there for its whole life. With a
// window it draws to the SDL window's X11 window: EGL's X11 platform on a private X connection, with the
// config whose native visual is the window's. Without a window it is surfaceless (Mesa's surfaceless
// platform) and draws only into framebuffer objects. Messages begin "rhi_gles: ".
//
// Runs on the owning GL thread only: every function here must be called on the thread that created it.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace platform {

struct GLContextRequest {
    SDL_Window* window = nullptr; // null: surfaceless
    bool gles = false;            // ES 3.2 instead of OpenGL 4.3 core
    bool debug = false;           // debug context flag
};

class GLContext final {
public:
    GLContext() = default;
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Creates the context and makes it current on the calling thread. Writes one message and returns
    // false on failure.
    bool create(const GLContextRequest& request);
    void destroy();
    bool makeCurrent();
    // Entry point by name. EGL hands out a dispatch stub for any name, so a non-null answer does not prove
    // the driver has the function: callers judge by version and extensions.
    void* procAddress(const char* name) const;
    // Shows the back buffer; false when EGL refuses (no surface, lost window).
    bool swapBuffers();
    // False when the driver refuses the interval or there is no window surface.
    bool setSwapInterval(int interval);
    // Client size of the context's window in pixels; 0 x 0 while it is minimised or without a window.
    void clientSize(uint32_t& width, uint32_t& height) const { windowClientSize(window_, width, height); }
    // Client size of any window, as above.
    static void windowClientSize(SDL_Window* window, uint32_t& width, uint32_t& height);
    bool hasWindow() const { return window_ != nullptr; }

private:
    SDL_Window* window_ = nullptr;
    void* xDisplay_ = nullptr; // Display*, private connection
    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    void* surface_ = nullptr;  // EGLSurface
    void* config_ = nullptr;   // EGLConfig
};

} // namespace platform
